// The session's settings as the job configuration's global settings and the service INI file
// give them.
#include "SoapFixture.h"

#include <QMap>

namespace
{

using Zor::Vyr::SoapSettingLookup;

// The map is copied into the returned function, so the lookup stays valid after a temporary
// argument such as the one in lookupIn({}) is gone. The default comes back only for a key that is
// absent; a key with an unusable value returns that value, and the reader has to deal with it.
SoapSettingLookup lookupIn(const QMap<QString, QString>& values)
{
    return [values](const QString& name, const QString& defaultValue)
    { return values.value(name, defaultValue); };
}

TEST(SessionSettings, AbsentSettingsTakeTheirDefaults)
{
    Zor::Vyr::SoapSessionSettings s = Zor::Vyr::readSoapSessionSettings(lookupIn({}));
    EXPECT_EQ(s.receiveTimeout, 10);
    EXPECT_EQ(s.sendTimeout, 10);
    EXPECT_EQ(s.transferTimeout, 60);
    EXPECT_EQ(s.connectTimeout, 60);
    EXPECT_EQ(s.server, QString());
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(s.proxyPort, 0);
    EXPECT_FALSE(s.enableLogging);
    EXPECT_TRUE(s.tls.caFile.empty());
    EXPECT_FALSE(s.tls.insecureSkipVerification);
    // oauthFromSettings returns a function, and the second pair of parentheses calls it to get the
    // state.
    Zor::Vyr::SoapOAuthState oauth = Zor::Vyr::oauthFromSettings(lookupIn({}))();
    EXPECT_FALSE(oauth.useOAuth);

    // Without OAuth the token is not looked up (a missing key is a warning at every request).
    QStringList asked;
    // This lookup records each name and answers with the fallback, so OAuth reads as off and the
    // list must end with the switch alone.
    Zor::Vyr::oauthFromSettings(
        [&asked](const QString& name, const QString& fallback)
        {
            asked << name;
            return fallback;
        })();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Connection/OAuthUseOAuth")});
}

TEST(SessionSettings, ValuesAreReadAndConverted)
{
    // The values mix spellings on purpose: "true" and "1" must both read as on, and "FALSE" as off
    // in spite of its capitals.
    QMap<QString, QString> values{{"Connection/ReceiveTimeout", "5"},
                                  {"Connection/Server", "recorder.example"},
                                  {"Connection/Port", "8443"},
                                  {"Connection/Username", "alice"},
                                  {"Connection/Password", "pw"},
                                  {"Connection/ProxyServer", "proxy"},
                                  {"Connection/ProxyPort", "no number"},
                                  {"Connection/EnableLogging", "true"},
                                  {"Connection/TlsCaFile", "/etc/zor/ca.pem"},
                                  {"Connection/InsecureSkipTlsVerification", "FALSE"},
                                  {"Connection/OAuthUseOAuth", "1"},
                                  {"Connection/OAuthAccessToken", "tok"}};
    Zor::Vyr::SoapSessionSettings s = Zor::Vyr::readSoapSessionSettings(lookupIn(values));
    EXPECT_EQ(s.receiveTimeout, 5);
    EXPECT_EQ(s.server, QStringLiteral("recorder.example"));
    EXPECT_EQ(s.port, 8443);
    EXPECT_EQ(s.username, QStringLiteral("alice"));
    EXPECT_EQ(s.proxyServer, QStringLiteral("proxy"));
    // "no number" does not convert, so the port is 0, the same as when it is absent. With port 0 a
    // session uses no proxy, even though the server name is set.
    EXPECT_EQ(s.proxyPort, 0);
    EXPECT_TRUE(s.enableLogging);
    EXPECT_EQ(s.tls.caFile, "/etc/zor/ca.pem");
    EXPECT_FALSE(s.tls.insecureSkipVerification);

    // The OAuth state is read at each request, so a renewed token is seen at once.
    auto oauth = Zor::Vyr::oauthFromSettings(lookupIn(values));
    EXPECT_TRUE(oauth().useOAuth);
    EXPECT_EQ(oauth().accessToken, QStringLiteral("tok"));
    QString token = QStringLiteral("first");
    // The token is captured by reference, so the assignment below changes what the lookup returns.
    // Other names get "true", which also switches OAuth on.
    auto live = Zor::Vyr::oauthFromSettings(
        [&token](const QString& name, const QString& fallback)
        { return name == QLatin1String("Connection/OAuthAccessToken") ? token : QStringLiteral("true"); });
    EXPECT_EQ(live().accessToken, QStringLiteral("first"));
    token = QStringLiteral("second");
    // The same function object is called again; a state stored when it was made would still give
    // "first".
    EXPECT_EQ(live().accessToken, QStringLiteral("second"));
}

TEST(SessionSettings, SizeLimitsComeFromTheServiceIniFileInMebibytes)
{
    using Zor::Vyr::SoapSessionSettings;
    constexpr uint64_t kMiB = 1024 * 1024;
    const QMap<QString, QString> sizes{{"WebService/MaxAnswerSize", "8"},
                                       {"WebService/MessageLogMaxSize", "2"}};
    // The first lookup stands for the job configuration and the second for the service INI file.
    // The sizes are whole mebibytes, so "8" becomes 8 * 1048576 = 8388608 bytes.
    SoapSessionSettings s = Zor::Vyr::readSoapSessionSettings(lookupIn({}), lookupIn(sizes));
    EXPECT_EQ(s.maxAnswerBytes, 8 * kMiB);
    EXPECT_EQ(s.messageLogMaxBytes, 2 * kMiB);

    // Absent, or in the job configuration only: the defaults.
    for (const SoapSessionSettings& d : {Zor::Vyr::readSoapSessionSettings(lookupIn({})),
                                         Zor::Vyr::readSoapSessionSettings(lookupIn(sizes), lookupIn({}))})
    {
        // The second settings object has 8 and 2 in the job configuration, where they must be
        // ignored, so it too ends with 64 and 50 MiB.
        EXPECT_EQ(d.maxAnswerBytes, 64 * kMiB);
        EXPECT_EQ(d.messageLogMaxBytes, 50 * kMiB);
    }
    // A value that is no size above 0 never means "no limit".
    for (const char* bad : {"0", "-5", "lots", "", "1.5", "99999999999"})
    {
        // The list covers values that are not above 0, text that is no whole number, and
        // 99999999999, which is beyond the 32-bit signed limit of 2147483647. Each one must give
        // the default and not a limit of zero or a wrapped number.
        s = Zor::Vyr::readSoapSessionSettings(
            lookupIn({}),
            lookupIn({{"WebService/MaxAnswerSize", bad}, {"WebService/MessageLogMaxSize", bad}}));
        EXPECT_EQ(s.maxAnswerBytes, 64 * kMiB) << bad;
        EXPECT_EQ(s.messageLogMaxBytes, 50 * kMiB) << bad;
    }
}

} // namespace
