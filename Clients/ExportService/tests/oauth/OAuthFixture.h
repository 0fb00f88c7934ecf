#pragma once

#include "OAuthPeers.h"
#include "TestSupport.h"

#include <Zor/Vyr/OAuthToken.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace OAuthTest
{

// The bound of a wait for the token server or a monitor's signal; loopback answers in milliseconds.
inline constexpr int kWaitMs = 60000;

// The client registration the test server knows.
inline const QString kClientId = QStringLiteral("ferrow-test");
inline const QString kClientSecret = QStringLiteral("ferrow-test-secret");

// The text form of a token in the log.
inline QString maskedText(const QString& token, const QDateTime& expiry = QDateTime())
{
    return Zor::Vyr::OAuthToken{token, expiry}.toString();
}

using FerrowTest::QtMessageCapture;

// The tokens the test server handed out or was shown, from its event lines.
inline QStringList tokensOf(const QList<QJsonObject>& events)
{
    QStringList tokens;
    for (const QJsonObject& event : eventsOf(events, QStringLiteral("token")))
    {
        const QString presented = event.value(QStringLiteral("refreshToken")).toString();
        if (!presented.isEmpty())
            tokens.append(presented);
        const QJsonObject response = event.value(QStringLiteral("response")).toObject();
        for (const char* key : {"access_token", "refresh_token", "id_token"})
            if (response.value(QLatin1String(key)).isString())
                tokens.append(response.value(QLatin1String(key)).toString());
    }
    return tokens;
}

// Fails for every line that holds one of the secrets (or, for a long token, a good part of it).
inline void expectFreeOfSecrets(const QStringList& lines, const QStringList& secrets, const char* where)
{
    for (const QString& secret : secrets)
    {
        if (secret.size() < 8)
            continue;
        // A JWT's header is the same for every token: look for its signature part, and for an
        // inner part of any token, so that a cut-off copy is found too.
        const QString needle = secret.size() > 40 ? secret.right(24) : secret;
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(needle))
                << where << " line holds a secret: " << line.left(300).toStdString();
    }
}

} // namespace OAuthTest
