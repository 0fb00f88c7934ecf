#pragma once

#include <Zor/ConnectionHelper.h>
#include <Zor/String.h>

namespace Zor
{

// Names a file for the library's file access; connection type 48.
class FileHelper : public ConnectionHelper
{
public:
    // Type "FileHelper" (base "ConnectionHelper").
    static TypeClass s_TypeClass;

    // No name, not valid.
    FileHelper() = default;
    // The name; valid.
    explicit FileHelper(const char* In_pName);
    // Copies name and valid flag.
    FileHelper(const FileHelper& In_Other);
    // Copies name and valid flag.
    FileHelper& operator=(const FileHelper& In_Other);

    // Type "FileHelper".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Sets the name and makes the helper valid; true.
    bool setFileHelper(const String& In_sName);
    // Sets the name and makes the helper valid; true.
    bool setFileHelper(const char* In_pName);
    // Clears the name and makes the helper not valid; false.
    bool setFileHelper();
    // The file name.
    String getFileName() const { return m_sFileName; }
    // True when a file name is set.
    bool isValidFileName() const { return m_bValid; }

    // Takes another file helper's name and valid flag (answers that flag); false for another kind.
    bool fromHelper(ConnectionHelper* In_pOther) override;
    // 48.
    int getConnectionType() const override { return 48; }
    // The file name.
    String getInfo() override { return m_sFileName; }

protected:
    ~FileHelper() override = default;

private:
    bool m_bValid = false;
    String m_sFileName;
};

} // namespace Zor
