#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace Zor::Vyr
{

// Files an export wrote without syncing each one, made durable together: before the job
// database records them as exported, or before the recording system may delete the recording.
// One sync for many files: a power loss costs at most the conversations whose files were not
// synced yet, and those are not recorded as exported.
class DurableFiles
{
public:
    enum class Mode
    {
        // syncfs once per file system the paths lie on (data, names and folders of everything
        // written there).
        Filesystem,
        // fsync of every file and every folder named.
        Files
    };

    // What the process has synced so far, for the benchmarks and the tests.
    struct Counters
    {
        // Rounds of syncAll that had paths to sync.
        quint64 rounds = 0;
        // System calls that synced: syncfs or fsync.
        quint64 syncCalls = 0;
    };

    // The mode of a setting's text: "Files", else Filesystem.
    static Mode modeFrom(const QString& text);

    // Adds a file, or a folder whose entries (new names, renames) must be durable. A path is
    // opened without following a link at its end (a link there is skipped: nothing the export
    // wrote); a folder given with a trailing "/" is opened as given (the configured export folder).
    void add(const QString& path);
    void add(const QStringList& paths);
    bool isEmpty() const { return m_paths.isEmpty(); }
    int size() const { return static_cast<int>(m_paths.size()); }
    QStringList paths() const;
    void clear() { m_paths.clear(); }

    // Syncs every path added and forgets them. A path that no longer exists is skipped (a file
    // uploaded and removed); false with the reason when a sync failed.
    bool syncAll(Mode mode, QString* error = nullptr);

    // Has the system start writing the files' data now, without waiting for it: the later sync
    // then finds little left to write. Folders and missing files are skipped.
    static void startWriteback(const QStringList& paths);

    // A file and the folders from its own up to `root` when it lies below root (their new
    // entries), else only its own folder; root, or the file's own folder outside it, with a
    // trailing "/" (as given).
    static QStringList fileWithFolders(const QString& file, const QString& root);

    static Counters counters();
    // Called after every round with the paths it synced (tests check the order of syncs and
    // commits); empty: none.
    using Observer = std::function<void(const QStringList& paths)>;
    static void setObserver(Observer observer);

private:
    QSet<QString> m_paths;
};

} // namespace Zor::Vyr
