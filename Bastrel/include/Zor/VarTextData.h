#pragma once

#include <Zor/ObjectData.h>
#include <Zor/String.h>
#include <Zor/Vector.h>

#include <mutex>
#include <string>

namespace Zor
{

// Format, parameters and the formatted text (built on first use) of a VarText.
class VarTextData : public ObjectData
{
public:
    // Builds an empty format without parameters, use count 1.
    VarTextData();
    // Builds the format with the parameters, use count 1.
    VarTextData(const String& In_sFormat, const Vector& In_Params);
    // Copies format, parameters and the formatted text when it is built, use count 1.
    VarTextData(const VarTextData& In_Other);

    // A copy, use count 1.
    ObjectData* getCopy() const override;
    // Type "VarText".
    const TypeClass& getType() const override;
    // The format, then the parameter lists.
    int _compare(const ObjectData& In_Other) const override;
    // Appends the formatted text between double quotes.
    void toDebugString(String& Out_sText) const override;
    // The format and the parameter list.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the format, then the parameter list (both untagged).
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the format, then the parameter list.
    bool Read(ObjectsByteFormat* In_pFormat) override;
    // The format.
    const char* GetName() const override;

    // The format.
    const String& format() const { return m_sFormat; }
    // The parameters, parameter 1 first.
    const Vector& params() const { return m_Params; }
    // Replaces the format and drops the formatted text.
    void setFormat(const String& In_sFormat);
    // Replaces the parameters and drops the formatted text.
    void setParams(const Vector& In_Params);
    // The formatted text: "$n" replaced by parameter n; built once and kept.
    String getText() const;

protected:
    // Destroys the data.
    ~VarTextData() override;

private:
    // Builds the formatted text from format and parameters.
    std::string buildText() const;

    String m_sFormat;
    Vector m_Params;
    // The formatted text, shared by every handle of this data: read and written under m_TextLock
    // because getText on one handle may run while another thread reads through another. Plain
    // bytes, so that no use count changes (and no global object lock is taken) under m_TextLock.
    mutable std::mutex m_TextLock;
    mutable std::string m_Text;
    mutable bool m_bTextBuilt;
};

} // namespace Zor
