#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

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

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    void close() override { discard(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 len) override;

private:
    void fail(const QString& what, int err);

    QString m_path;
    QByteArray m_tempPath;   // local 8-bit encoding, as the system calls take it
    int m_fd = -1;
    qint64 m_size = 0;
    bool m_failed = false;
};

// Writes `bytes` as the whole content of `path` through an AtomicFile.
// On failure returns false, sets *error (when given) and leaves the file at
// `path` as it was.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace platform
