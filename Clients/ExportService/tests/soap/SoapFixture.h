#pragma once

#include "SoapTestPeers.h"
#include "soap/SoapSession.h"

#include <Zor/LogObject.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

// Readable QString values in assertion messages.
inline std::ostream& operator<<(std::ostream& out, const QString& text)
{
    return out << text.toStdString();
}
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace ZorTest
{

// A fake recording system started for one test, and sessions that talk to it over HTTPS with its
// certificate authority as the configured CA file.
class SoapFixture : public ::testing::Test
{
protected:
    // The scenario the fake starts with.
    virtual std::string initialScenario() const { return R"({"conversations": 5})"; }

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(fake.start(initialScenario(), error)) << error;
    }

    // Connection values for the fake, with a login and the fake's CA.
    Zor::Vyr::SoapSessionSettings settings() const
    {
        Zor::Vyr::SoapSessionSettings s;
        s.server = QStringLiteral("localhost");
        s.port = fake.port();
        s.username = QStringLiteral("alice");
        s.password = QStringLiteral("s3cret-Pa55");
        s.tls.caFile = fake.caFile();
        s.receiveTimeout = 30;
        s.sendTimeout = 30;
        return s;
    }

    // A session set up with the settings; the set-up must succeed.
    std::unique_ptr<Zor::Vyr::SoapSession> session(const Zor::Vyr::SoapSessionSettings& s,
                                                   Zor::Vyr::SoapOAuthSource oauth = {})
    {
        auto result = std::make_unique<Zor::Vyr::SoapSession>(logger(), Zor::String("WebService/test"));
        EXPECT_EQ(result->setUp(s, std::move(oauth)), 0);
        return result;
    }

    std::unique_ptr<Zor::Vyr::SoapSession> session() { return session(settings()); }

    static Zor::LogObject* logger() { return Zor::LogObject::getLogObject(Zor::String("WebService")); }

    FakeRecordingSystem fake;
};

} // namespace ZorTest
