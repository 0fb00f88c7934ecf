#pragma once

#include "LanguageFixture.h"

#include "config/DataFolder.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace ZorTest
{

// The shipped texts in the test's data folder (made current) and in the language table, English.
inline void useShippedTexts()
{
    LanguageFixture::installShipped();
    const auto table = Zor::Vyr::readLanguageFile(
        QDir(Zor::Vyr::dataFolderPath()).absoluteFilePath(QStringLiteral("Languages.xml")));
    ASSERT_TRUE(table.has_value());
    Zor::Vyr::setLanguageTable(*table);
    Zor::Vyr::setCurrentLanguage(QStringLiteral("en_US"));
}

// A click on the box's indicator, where a user clicks (the middle of a wide button is no hit).
inline void clickIndicator(QWidget* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

} // namespace ZorTest
