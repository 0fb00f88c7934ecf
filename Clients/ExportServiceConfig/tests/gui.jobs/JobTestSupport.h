#pragma once

// What several of the job tests share: a job section with a fixed id, texts as a list, and a
// file written into the test folder.
#include "GuiTestEnvironment.h"

#include "config/ConfigurationFile.h"

#include <Zor/Section.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <initializer_list>

namespace ZorTest
{

inline const char* const s_jobId = "0b5c2d6e-1f7a-4c3b-9d8e-2a1b3c4d5e6f";

// An empty job section with the id.
inline Zor::Section newJob(const char* id = s_jobId)
{
    Zor::Section job("Job");
    Zor::Vyr::ConfigurationFile::setValueText(job, "JobID", QLatin1String(id));
    return job;
}

inline QStringList textList(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

// Writes the bytes to a file of that name in the test folder; returns its path.
inline QString writeTestFile(const QString& name, const QByteArray& bytes)
{
    const QString path = GuiTestEnvironment::testFolder() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace ZorTest
