#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <sys/types.h>

namespace platform {

// The one way this program writes a file.
//
// Bytes go to a private temporary file beside the target, unbuffered, and
// every write is checked in full; commit() makes the file durable and renames
// it over the target. After any failed write, seek or sync, commit() refuses,
// the temporary file is removed and the target keeps its previous bytes.
// errorString() says what went wrong. A file that is neither committed nor
// discarded is discarded on destruction.
//
// It replaces what a plain write would overwrite, and nothing else: a path
// that is a symbolic link saves to the file the link points to (a dangling
// link makes that file), the link kept; what is there and is no regular
// file (a device, a pipe, a socket, a folder, through links or not) is
// refused at open() and never replaced at commit; an existing file this user may not
// write (write-protected, another user's) is refused at open() with the
// system's reason, though its folder would let a rename replace it. An
// existing file keeps its permissions; a new one gets 0666 less the umask.
//
// The temporary file has no name while it is written (O_TMPFILE), so a
// process killed mid-save leaves nothing behind. Only at commit is it linked
// (through /proc/self/fd) under a hidden name and renamed over the target at
// once. Where that cannot be done (a file system without unnamed files, no
// /proc, the link refused) the save takes a hidden temporary file named like
// that instead, from the start or copied at commit. Such names carry a
// component no other program makes (see IsSaveLeftoverName), and what a
// killed save left of them is removed by RemoveSaveLeftovers at the next
// start. The temporary file is locked (flock) for as long as its save runs,
// so that a save of another running program is never taken for a leftover.
//
// QSaveFile is not used: its final flush happens inside commit() and a failed
// flush there (a full disk, a file-size limit) can still end in a rename of a
// cut file.
class AtomicFile : public QIODevice
{
public:
    explicit AtomicFile(const QString& path);
    ~AtomicFile() override;

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file. Only write modes are accepted.
    bool open(OpenMode mode) override;
    bool open() { return open(QIODevice::WriteOnly); }

    // True only when every write succeeded and the file now stands at the
    // target path.
    bool commit();
    // Drops everything written; the target is left as it was.
    void discard();

    // False once a write, seek or sync failed.
    bool ok() const { return !m_failed; }
    const QString& targetPath() const { return m_path; }

    // Which temporary file this save takes; set before open(). The program
    // leaves it at Unnamed, which falls back by itself where it must; tests
    // take the fallbacks on purpose.
    enum class TemporaryFile {
        Unnamed,            // unnamed where the system allows it, else named
        Named,              // named from the start, as on a file system without unnamed files
        UnnamedWithoutProc, // unnamed, looked up in a /proc that is not there
        UnnamedLinkRefused, // unnamed, its link at commit refused
    };
    void setTemporaryFile(TemporaryFile kind) { m_kind = kind; }

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    void close() override { discard(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 len) override;

private:
    void fail(const QString& what, int err);
    bool openNamed(mode_t perms, bool exact);
    bool unnamedLinkable() const;
    QByteArray selfPath() const;
    int linkUnnamed();
    bool copyToNamed();

    QString m_path;
    QByteArray m_target;     // the file written: m_path with its links followed
    QByteArray m_tempPath;   // local 8-bit encoding, as the system calls take it
    QByteArray m_folder;     // the target's folder, for the unnamed file
    TemporaryFile m_kind = TemporaryFile::Unnamed;
    bool m_unnamed = false;
    int m_fd = -1;
    qint64 m_size = 0;
    bool m_failed = false;
};

// Writes `bytes` as the whole content of `path` through an AtomicFile.
// On failure returns false, sets *error (when given) and leaves the file at
// `path` as it was.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Why a save may not replace what `path` leads to (through its links): empty
// when that is a regular file or nothing (a new file), else the reason in
// words ("It is a character device, not a file."). AtomicFile refuses such
// a target; a save dialog asks before it asks to replace a file.
QString SaveTargetRefusal(const QString& path);

// True for a name AtomicFile gives its temporary files beside a target
// "name": "." + name + ".kelmora-save." + six letters or digits, the name
// cut short where the whole would exceed NAME_MAX bytes. Hidden
// names of other programs (".notes.backup", another's ".scan.sxy.AbC123")
// are not.
bool IsSaveLeftoverName(QStringView fileName);

// Removes the temporary files that killed saves left in `folder` (and, with
// `recursive`, in its subfolders; links to other folders are not followed):
// regular files of this user with a leftover name that no running save holds
// locked. Nothing else is touched. Returns how many were removed.
int RemoveSaveLeftovers(const QString& folder, bool recursive);

} // namespace platform
