#pragma once

#include "ChildTool.h"
#include "TempDir.h"

#include <string>

namespace Zor::Testing
{

// The certificates of tests/peers/tls/make_certs.sh, made once per test program in a folder of
// its own. ok() is false (with the reason in error()) when openssl could not make them.
class TlsMaterial
{
public:
    static TlsMaterial& get()
    {
        static TlsMaterial material;
        return material;
    }
    bool ok() const { return m_bOk; }
    const std::string& error() const { return m_sError; }
    std::string file(const std::string& In_sName) const { return m_Dir.file(In_sName); }
    const std::string& folder() const { return m_Dir.path(); }
    // The password of encrypted.key and the PKCS#12 files.
    static std::string password() { return "zor-secret"; }

private:
    TlsMaterial()
    {
        std::string output;
        m_bOk =
            runTool({"/bin/sh", std::string(ZOR_SOURCE_DIR) + "/tests/peers/tls/make_certs.sh", m_Dir.path()},
                    std::string(), output, 120);
        if (!m_bOk)
            m_sError =
                "tests/peers/tls/make_certs.sh failed (is openssl installed? run scripts/bootstrap.sh)";
    }
    ZorTest::TempDir m_Dir;
    bool m_bOk = false;
    std::string m_sError;
};

} // namespace Zor::Testing
