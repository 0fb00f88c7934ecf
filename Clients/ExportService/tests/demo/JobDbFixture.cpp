// jobdb-fixture FILE [--stat ITEM=VALUE]... [--errors N] [--exported N] [--exported-errors N]
//               [--retried N] [--retrying N] [--single-finished]
//
// Makes a job database with the service's own writer (current schema) and the rows asked for;
// a test fixture, never installed. ITEM is a key of ModelStatusItem::StatusItems. --retried makes
// conversations whose export failed and that wait to be tried again; --retrying takes that many
// of them into work again, as a run that tries them again leaves them while it works.

#include "monitor/SQLiteDatabase.h"

#include <Zor/Uuid.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

using namespace Zor::Vyr;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
    {
        std::fprintf(stderr, "usage: jobdb-fixture FILE [--stat ITEM=VALUE]... [--errors N] [--exported N] "
                             "[--exported-errors N] [--retried N] [--retrying N] [--single-finished]\n");
        return 2;
    }
    SQLiteDatabase database(QFileInfo(args[0]).absoluteFilePath());
    if (!database.open())
        return 1;
    qint64 time = 1000;
    database.setClock([&time] { return time; });
    int exported = 0;
    int exportedErrors = 0;
    int retried = 0;
    int retrying = 0;
    for (int i = 1; i < args.size(); ++i)
    {
        const QString arg = args[i];
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (arg == QLatin1String("--stat"))
        {
            const QStringList pair = value.split(QLatin1Char('='));
            const int item = enumFromKey<ModelStatusItem::StatusItems>(pair.value(0));
            const bool ok = item == ModelStatusItem::NextExecution
                                ? database.storeNextExecution(pair.value(1).toLongLong())
                                : database.setStatistics(item, pair.value(1).toInt());
            if (!ok)
                return 3;
            ++i;
        }
        else if (arg == QLatin1String("--errors"))
        {
            for (int n = 0; n < value.toInt(); ++n, ++time)
                if (!database.insertErrorMessage(QStringLiteral("message %1").arg(n),
                                                 QStringLiteral("description %1").arg(n)))
                    return 3;
            ++i;
        }
        else if (arg == QLatin1String("--exported"))
            exported = value.toInt(), ++i;
        else if (arg == QLatin1String("--exported-errors"))
            exportedErrors = value.toInt(), ++i;
        else if (arg == QLatin1String("--retried"))
            retried = value.toInt(), ++i;
        else if (arg == QLatin1String("--retrying"))
            retrying = value.toInt(), ++i;
        else if (arg == QLatin1String("--single-finished"))
        {
            if (!database.setSingleFinished())
                return 3;
        }
        else
            return 2;
    }
    QList<Zor::Uuid> ids;
    for (int n = 0; n < exported + exportedErrors + retried; ++n)
        ids.append(Zor::Uuid::createUuid());
    if (!ids.isEmpty() && !database.storeSearchResults(ids))
        return 3;
    for (int n = 0; n < exported + exportedErrors; ++n)
        if (!database.updateSearchResult(ids[n], SQLiteDatabase::Exported,
                                         n < exportedErrors ? QStringLiteral("failed") : QString()))
            return 3;
    // The rest are taken into work, fail and go back to be tried again, as the service does with
    // them; then a run takes some of them again.
    if (retried > 0)
    {
        const QList<Zor::Uuid> taken = database.takeNextItems(retried);
        if (taken.size() != retried)
            return 3;
        for (const Zor::Uuid& id : taken)
            if (!database.putBackFailed(id, QStringLiteral("failed, try again")))
                return 3;
    }
    if (retrying > 0 && database.takeNextItems(retrying).size() != retrying)
        return 3;
    database.close();
    return 0;
}
