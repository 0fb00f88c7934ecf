#pragma once

#include <QString>
#include <QStringList>

namespace Zor
{
class LogObject;
} // namespace Zor

namespace Zor::Vyr
{

// True for the text form of a UUID: 8-4-4-4-12 lower-case hexadecimal digits. Job ids reach file
// names and deletions, so nothing else is taken as one.
bool isCanonicalJobId(const QString& text);

// The names of the files the service keeps for a job in its working folder: the job database
// "<id>.sqlite", SQLite's companion files beside it and the rows ledger of a single-CSV run.
QStringList jobStateFileNames(const QString& jobId);

// Deletes what the service kept for a job that left the configuration: the files of
// jobStateFileNames and the job's staging folder "<id>" with its contents, the folder only when
// it is a real folder directly inside the working folder (never a link to somewhere else).
// Nothing else: other files that start with the id belong to someone else. Lines go to the
// logger ("Deleting file ", "Failed to delete file "). False when something could not be deleted
// or the id is no job id.
bool deleteJobState(const QString& workingFolder, const QString& jobId, Zor::LogObject* logger);

} // namespace Zor::Vyr
