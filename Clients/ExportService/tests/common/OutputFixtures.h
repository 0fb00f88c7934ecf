/*
 * Builds conversation records for the export tests and gives them ways to check the written
 * output. The records are linked by raw pointers into a RecordArena, which owns all the pieces, so
 * the arena must outlive any record made from it. The sample conversation mixes full, empty and
 * unset fields so that formatting code meets each case. The remaining helpers read a file back or
 * pass it to an external program, and report a program that cannot run as a test failure.
 */
#pragma once

// Conversation records and small oracles for the tests of the export output (field values,
// file names, metadata files, CSV).

#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Texts in assertion messages.
inline std::ostream& operator<<(std::ostream& out, const QString& text)
{
    return out << text.toStdString();
}

namespace FerrowTest
{

// Keeps the pieces of hand-made records alive (the records hold raw pointers, as gSOAP's do).
class RecordArena
{
public:
    // The value moves into shared storage and the caller gets a plain pointer that it must not
    // delete. It stays valid until the arena is destroyed.
    template <typename T>
    T* make(T value = T{})
    {
        auto kept = std::make_shared<T>(std::move(value));
        m_kept.push_back(kept);
        return kept.get();
    }
    std::string* text(const std::string& value) { return make<std::string>(value); }
    time_t* time(time_t value) { return make<time_t>(value); }

private:
    // A shared_ptr<void> made from a shared_ptr<T> still destroys a T, so one list can hold mixed
    // types. When the vector grows only the owners move, not the objects, and pointers handed out
    // earlier stay good.
    std::vector<std::shared_ptr<void>> m_kept;
};

// 2024-05-31T16:00:00Z, a summer day (Berlin +02:00).
constexpr time_t SummerStart = 1717171200;
// 2024-01-15T08:00:00Z, a winter day (Berlin +01:00).
constexpr time_t WinterStart = 1705305600;

// The three texts must not be null, as each becomes a std::string. The PBX values are derived from
// the id: "p1" gives "agent-p1", "pbx-p1", "ext-p1" and "phone-p1".
inline zor__participant* participant(RecordArena& arena, const char* id, const char* name, const char* phone,
                                     bool withPbx = true)
{
    auto* p = arena.make<zor__participant>();
    p->participantId = arena.text(id);
    p->participantName = arena.text(name);
    p->phoneNumber = arena.text(phone);
    p->participantType = arena.make(zor__participantType::PT_USCOREEXTERNAL);
    if (withPbx)
    {
        auto* pbx = arena.make<zor__pbxInfo>();
        pbx->pbxAgentId = arena.text(std::string("agent-") + id);
        pbx->pbxId = arena.text(std::string("pbx-") + id);
        pbx->pbxName = arena.text("Main PBX");
        pbx->extension = arena.text(std::string("ext-") + id);
        pbx->phoneId = arena.text(std::string("phone-") + id);
        p->pbxInfo = pbx;
    }
    return p;
}

// A phone call with three participants (caller, called, first connected), statistics, two
// views, custom parameters, two recordings.
inline zor__conversation* sampleConversation(RecordArena& arena)
{
    auto* c = arena.make<zor__conversation>();
    c->conversationId = arena.text("5f0c2a7e-1b2c-4d3e-8f90-a1b2c3d4e5f6");
    c->conversationDirection = arena.make(zor__conversationDirection::CD_USCOREINBOUND);
    c->conversationType = arena.make(zor__conversationType::CT_USCOREPHONE);
    c->startTime = arena.time(SummerStart);
    // 3661 seconds are 1:01:01, so hours, minutes and seconds are all non-zero. The end is
    // 17:01:01Z.
    c->endTime = arena.time(SummerStart + 3661);
    c->creationDate = arena.time(SummerStart - 60);
    c->lastUpdated = arena.time(SummerStart + 7200);
    c->dataStart = arena.time(SummerStart + 1);
    // 2024 has 366 days, so this is 2025-01-15T08:00:00Z: a winter date in a record that otherwise
    // lies in summer time.
    c->deleteTime = arena.time(WinterStart + 366 * 86400);
    // Milliseconds: the 3661 seconds between start and end, plus one.
    c->duration = 3661001;
    c->DTMFSequence = arena.text("12#");
    c->transactionID = arena.text("tx-77");
    c->customerID = arena.text("cust-42");
    c->litigation = arena.text("hold");
    c->archived = true;
    // These three ids refer to participantId values in the list below. Changing one side alone
    // breaks the link.
    c->initiatorId = arena.text("p1");
    c->calledId = arena.text("p2");
    c->firstConnectedId = arena.text("p3");
    // The names contain commas, one of them two, and the third participant comes without PBX data.
    c->participants = {participant(arena, "p1", "Miller, Anna", "+4930111"),
                       participant(arena, "p2", "Schmidt, Jan, Peter", "+4930222"),
                       participant(arena, "p3", "Operator", "+4930333", false)};
    auto* view1 = arena.make<zor__conversationParticipantView>();
    view1->participantViewId = arena.text("v1");
    view1->conversationParticipantId = arena.text("p1");
    view1->comment = arena.text("first note");
    // Agrees with the 61 seconds between this view's start and end.
    view1->duration = 61000;
    view1->startTime = arena.time(SummerStart);
    view1->endTime = arena.time(SummerStart + 61);
    auto* view2 = arena.make<zor__conversationParticipantView>();
    view2->participantViewId = arena.text("v2");
    view2->conversationParticipantId = arena.text("p2");
    // An empty text, not an unset pointer. This view also gets no start or end time.
    view2->comment = arena.text("");
    view2->duration = 0;
    auto* view3 = arena.make<zor__conversationParticipantView>();
    view3->participantViewId = arena.text("v3");
    // A semicolon and quotes, which semicolon-separated CSV has to escape. This view is given no
    // participant id, times or duration.
    view3->comment = arena.text("second; \"quoted\"");
    c->participantViews = {view1, view2, view3};
    auto* statistics = arena.make<zor__conversationStatistics>();
    statistics->ringingCount = 2;
    statistics->ringingDuration = 5300;
    statistics->holdCount = 1;
    // More than a day, so a formatter that treats the value as a time of day would wrap round to 1
    // hour.
    statistics->holdDuration = 90000000; // 25 hours
    statistics->connectedCount = 3;
    // 1:02:03.5, with a fraction of a second left over.
    statistics->connectedDuration = 3723500;
    statistics->consultationRequestConversationId = arena.text("consult-1");
    c->conversationStatistics = statistics;
    auto* parameter1 = arena.make<zor__conversationParameter>();
    // The two names differ in letter case, and number 07 comes before 01, so neither the spelling
    // nor the position can stand in for a proper lookup.
    parameter1->name = arena.text("customcp07");
    parameter1->value = arena.text("seven");
    auto* parameter2 = arena.make<zor__conversationParameter>();
    parameter2->name = arena.text("CustomCP01");
    parameter2->value = arena.text("one");
    c->conversationParameters = {parameter1, parameter2};
    auto* voice = arena.make<zor__recording>();
    voice->recordingId = arena.text("rec-voice");
    voice->recordingType = arena.make(zor__recordingType::RT_USCOREVOICE);
    voice->startTime = arena.time(SummerStart);
    voice->endTime = arena.time(SummerStart + 3661);
    voice->deleteTime = arena.time(WinterStart + 366 * 86400);
    auto* screen = arena.make<zor__recording>();
    screen->recordingId = arena.text("rec-screen");
    screen->recordingType = arena.make(zor__recordingType::RT_USCORESCREEN);
    // Starts five seconds after the voice recording and is given no end or delete time.
    screen->startTime = arena.time(SummerStart + 5);
    c->recordings = {voice, screen};
    return c;
}

// The translation table of the tests: every key translates to "T(" + key + ")".
inline QString testLabel(const QString& key)
{
    // "Duration" becomes "T(Duration)", so a text that skipped translation shows up by its missing
    // wrapper.
    return QStringLiteral("T(%1)").arg(key);
}

// Reads a whole file.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Runs a program with arguments (no shell), with `input` on its standard input; gives its
// exit code and standard output (standard error appended on failure). A program that is not
// installed fails the test with the reason.
inline int runTool(const QString& program, const QStringList& arguments, QByteArray* output,
                   const QByteArray& input = QByteArray())
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
    {
        ADD_FAILURE() << program.toStdString() << " is not installed (scripts/bootstrap.sh installs it)";
        // All three ways to fail return -1 and leave the output untouched, with the test already
        // marked as failed.
        return -1;
    }
    QProcess process;
    process.start(found, arguments);
    if (!process.waitForStarted(30000))
    {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return -1;
    }
    process.write(input);
    // Ends the input, otherwise a program that reads to the end of standard input would wait until
    // the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
    {
        process.kill();
        // Lets the killed program end before the QProcess object is destroyed.
        process.waitForFinished(5000);
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return -1;
    }
    // Callers may pass null when only the exit code matters. Otherwise earlier content is
    // replaced.
    if (output)
    {
        *output = process.readAllStandardOutput();
        if (process.exitCode() != 0)
            *output += process.readAllStandardError();
    }
    return process.exitCode();
}

// xmllint --noout on a file: empty when the file is well-formed XML, else xmllint's complaint.
inline QString xmllintProblems(const QString& path)
{
    QByteArray output;
    const int code = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}, &output);
    // If xmllint could not run, code is -1 and the text is not empty, so the file never passes as
    // well-formed.
    return code == 0 ? QString()
                     : QStringLiteral("xmllint exit %1: %2").arg(code).arg(QString::fromUtf8(output));
}

} // namespace FerrowTest
