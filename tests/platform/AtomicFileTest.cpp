#include "platform/AtomicFile.h"
#include "platform/BinaryWriter.h"
#include "support/KilledSave.h"
#include "support/NonRegularFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <tuple>
#include <cstring>
#include <optional>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::AtomicFile;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Only the target may be left in the folder: no temporary file.
QStringList entries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(AtomicFile, CommitReplacesTheTargetWithEverythingWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.bin"));
    writeRaw(path, "old contents");

    AtomicFile file(path);
    ASSERT_TRUE(file.open());
    platform::BinaryWriter w(&file);
    w.u32(0x11223344);
    w.zeros(4);
    ASSERT_TRUE(w.seek(4));
    w.u16(0xBEEF);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(file.size(), 8);
    EXPECT_EQ(readAll(path), "old contents") << "nothing reaches the target before commit";
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    EXPECT_EQ(readAll(path), QByteArray::fromHex("44332211efbe0000"));
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("scan.bin")});
}

TEST(AtomicFile, UncommittedOrDiscardedWorkLeavesTheTargetAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.dat"));
    writeRaw(path, "kept");
    {
        AtomicFile file(path);
        ASSERT_TRUE(file.open());
        file.write("new");
    }
    EXPECT_EQ(readAll(path), "kept");
    AtomicFile file(path);
    ASSERT_TRUE(file.open());
    file.write("new");
    file.discard();
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(readAll(path), "kept");
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("list.dat")});
}

TEST(AtomicFile, AFullDiskFailsTheSaveAndKeepsThePreviousFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.json"));
    const QByteArray previous(100, 'p');
    writeRaw(path, previous);

    const QByteArray big(4096, 'n');
    QString error;
    {
        testsupport::ScopedFileSizeLimit full(1000);
        EXPECT_FALSE(platform::WriteFileAtomically(path, big, &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), previous);
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("registry.json")});

    // A failure part-way through a stream of small writes fails the commit
    // too, even if the caller ignores the write's result.
    {
        testsupport::ScopedFileSizeLimit full(1000);
        AtomicFile file(path);
        ASSERT_TRUE(file.open());
        for (int i = 0; i < 100; ++i)
            file.write(QByteArray(64, 'x'));
        EXPECT_FALSE(file.ok());
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(readAll(path), previous);

    // The limit gone, the same save succeeds.
    EXPECT_TRUE(platform::WriteFileAtomically(path, big, &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), big);
}

TEST(AtomicFile, RefusesWhatItCannotWrite)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(platform::WriteFileAtomically(dir.filePath(QStringLiteral("no/such/folder/f.bin")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(platform::WriteFileAtomically(dir.path(), "x", &error)) << "a folder is no file";
    AtomicFile file(dir.filePath(QStringLiteral("r.bin")));
    EXPECT_FALSE(file.open(QIODevice::ReadWrite));
}

// A save never replaces what is no regular file: a name that leads, itself
// or through a link, to a device, a pipe, a socket or a folder is refused
// at open() with the name and the kind, and what stands there stays. (The
// device is a node in a folder of the test's own: a save that followed the
// link to /dev/null would replace the system's.) A regular file, a link to
// one, a new name and a dangling link are saved as before.
TEST(AtomicFile, NeverReplacesWhatIsNoRegularFile)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("things"));
    ASSERT_TRUE(QDir().mkpath(folder));
    std::vector<testsupport::NonRegularName> things;
    for (const testsupport::NonRegularName& name : testsupport::MakeNonRegularNames(folder, QStringLiteral("sab"))) {
        if (QFileInfo(name.path).isSymLink())
            ASSERT_TRUE(QFile::remove(name.path));   // the link to /dev/null: never a target here
        else
            things.push_back(name);
    }
    ASSERT_EQ(things.size(), 3u);
    const QString device = dir.filePath(QStringLiteral("dev/null"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("dev"))));
    if (testsupport::MakeNullDevice(device))
        things.push_back({"character device", device});
    else
        std::cerr << "[   NOTE   ] not root: no device node made, a save onto one not tried\n";
    std::vector<testsupport::NonRegularName> names = things;
    for (const testsupport::NonRegularName& thing : things) {
        const QString link = dir.filePath(QFileInfo(thing.path).fileName() + QStringLiteral(".link.sab"));
        ASSERT_TRUE(QFile::link(thing.path, link));
        names.push_back({thing.what, link});
    }
    const auto kindOf = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0
            ? std::tuple(st.st_mode, st.st_ino, st.st_rdev) : std::tuple(mode_t(0), ino_t(0), dev_t(0));
    };
    for (const testsupport::NonRegularName& name : names) {
        SCOPED_TRACE(qPrintable(name.path));
        const QString target = QFileInfo(name.path).symLinkTarget().isEmpty() ? name.path
                                                                              : QFileInfo(name.path).symLinkTarget();
        const auto before = kindOf(target);
        const QString kind = QString::fromLatin1(name.what).split(u' ').last();
        EXPECT_TRUE(platform::SaveTargetRefusal(name.path).contains(kind)) << platform::SaveTargetRefusal(name.path).toStdString();
        QString error;
        EXPECT_FALSE(platform::WriteFileAtomically(name.path, "saved", &error));
        EXPECT_TRUE(error.contains(name.path)) << error.toStdString();
        EXPECT_TRUE(error.contains(kind)) << error.toStdString();
        EXPECT_EQ(kindOf(target), before) << "what stood there was replaced";
        EXPECT_TRUE(QFileInfo(name.path).isSymLink() == (name.path != target));
    }
    // Nothing left beside them.
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    EXPECT_EQ(QDir(folder).entryList(all).size(), 3);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("dev"))).entryList(all).size(), things.size() - 3);

    // What takes the target's place between open() and commit() is not
    // replaced either.
    const QString swapped = dir.filePath(QStringLiteral("swapped.sab"));
    writeRaw(swapped, "old");
    AtomicFile file(swapped);
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.write("new"), 3);
    ASSERT_TRUE(QFile::remove(swapped));
    ASSERT_EQ(::mkfifo(QFile::encodeName(swapped).constData(), 0600), 0);
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(file.errorString().contains(QStringLiteral("named pipe"))) << file.errorString().toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(swapped).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // What may be replaced, or made.
    const QString regular = dir.filePath(QStringLiteral("regular.sab"));
    writeRaw(regular, "old");
    const QString toRegular = dir.filePath(QStringLiteral("to regular.sab"));
    ASSERT_TRUE(QFile::link(regular, toRegular));
    const QString dangling = dir.filePath(QStringLiteral("dangling.sab"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("made.sab")), dangling));
    for (const QString& path : {regular, toRegular, dangling, dir.filePath(QStringLiteral("new.sab"))}) {
        SCOPED_TRACE(qPrintable(path));
        EXPECT_TRUE(platform::SaveTargetRefusal(path).isEmpty());
        QString error;
        EXPECT_TRUE(platform::WriteFileAtomically(path, "saved", &error)) << error.toStdString();
        EXPECT_EQ(readAll(path), QByteArray("saved"));
    }
}

TEST(AtomicFile, KeepsTheTargetsPermissions)
{
    for (const auto kind : {AtomicFile::TemporaryFile::Unnamed, AtomicFile::TemporaryFile::Named,
                            AtomicFile::TemporaryFile::UnnamedLinkRefused}) {
        SCOPED_TRACE(int(kind));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.qclr"));
        writeRaw(path, "a");
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        AtomicFile file(path);
        file.setTemporaryFile(kind);
        ASSERT_TRUE(file.open());
        ASSERT_EQ(file.write("b"), 1);
        ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
        EXPECT_EQ(readAll(path), "b");
        EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }
}

// Where the unnamed temporary file cannot be had or cannot be linked (no
// /proc, the link refused) the save takes a named one and goes through; a
// failure on that path keeps the previous file and leaves nothing behind.
TEST(AtomicFile, WithoutAnUnnamedFileTheSaveTakesANamedOne)
{
    using Kind = AtomicFile::TemporaryFile;
    const QByteArray previous(3000, 'p');
    QByteArray big(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 % 251);
    for (const Kind kind : {Kind::Named, Kind::UnnamedWithoutProc, Kind::UnnamedLinkRefused}) {
        SCOPED_TRACE(int(kind));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("KRT00001.sab"));
        writeRaw(path, previous);
        // A file-size limit (0: none) while the bytes are written and while
        // the save is committed.
        const auto save = [&](long long limitWhileWriting, long long limitAtCommit) {
            AtomicFile file(path);
            file.setTemporaryFile(kind);
            if (!file.open())
                return false;
            std::optional<testsupport::ScopedFileSizeLimit> limit;
            if (limitWhileWriting != 0)
                limit.emplace(limitWhileWriting);
            file.write(big);
            limit.reset();
            if (limitAtCommit != 0)
                limit.emplace(limitAtCommit);
            const bool committed = file.commit();
            if (!committed) {
                EXPECT_FALSE(file.errorString().isEmpty());
            }
            return committed;
        };
        EXPECT_FALSE(save(1 << 20, 0)) << "cut while written";
        EXPECT_EQ(readAll(path), previous);
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("KRT00001.sab")});
        if (kind == Kind::UnnamedLinkRefused) {
            EXPECT_FALSE(save(0, 1 << 20)) << "cut while copied to its name";
            EXPECT_EQ(readAll(path), previous);
            EXPECT_EQ(entries(dir), QStringList{QStringLiteral("KRT00001.sab")});
        }
        EXPECT_TRUE(save(0, 0));
        EXPECT_EQ(readAll(path), big);
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("KRT00001.sab")});
    }
}

// A save killed mid-write: the target keeps its bytes, and no file is left
// under any name once the next start has cleaned up. Where the file system
// has unnamed temporary files there is nothing to clean up at all.
TEST(AtomicFile, ASaveKilledMidWriteLeavesOnlyThePreviousFile)
{
    using Kind = AtomicFile::TemporaryFile;
    for (const Kind kind : {Kind::Unnamed, Kind::Named, Kind::UnnamedWithoutProc}) {
        SCOPED_TRACE(int(kind));
        const bool unnamed = kind == Kind::Unnamed;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("SXY00001.sxy"));
        const QByteArray previous(5000, 'p');
        writeRaw(path, previous);
        const std::optional<QStringList> killed = testsupport::KillSaveMidWrite(path, 1 << 20, kind);
        ASSERT_TRUE(killed) << "the save did not start";
        const QStringList& during = *killed;
        if (unnamed) {
            EXPECT_EQ(during, QStringList{QStringLiteral("SXY00001.sxy")}) << "no name while it is written";
        } else {
            ASSERT_EQ(during.size(), 2) << during.join(u' ').toStdString();
            EXPECT_TRUE(during[0].startsWith(QLatin1String(".SXY00001.sxy.kelmora-save."))) << during[0].toStdString();
            EXPECT_TRUE(platform::IsSaveLeftoverName(during[0])) << during[0].toStdString();
        }
        EXPECT_EQ(readAll(path), previous);
        EXPECT_EQ(platform::RemoveSaveLeftovers(dir.path(), false), unnamed ? 0 : 1);
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("SXY00001.sxy")});
        EXPECT_EQ(readAll(path), previous);

        // The same save, not killed, replaces the file.
        AtomicFile file(path);
        file.setTemporaryFile(kind);
        ASSERT_TRUE(file.open());
        ASSERT_EQ(file.write("new"), 3);
        EXPECT_TRUE(file.commit()) << file.errorString().toStdString();
        EXPECT_EQ(readAll(path), "new");
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("SXY00001.sxy")});
    }
}

// Only the helper's own leftovers go, and only those no running save holds:
// hidden files of the operator's and of other programs, names that only
// look like a leftover, folders, links, another user's files stay;
// subfolders only when asked.
TEST(AtomicFile, RemoveSaveLeftoversTakesOnlyItsOwnDeadTemporaryFiles)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Reports/.keep.kelmora-save.AbC123")));
    const QStringList leftovers = {QStringLiteral(".SXY00001.sxy.kelmora-save.a1B2c3"),
                                   QStringLiteral(".registry.json.kelmora-save.ZZZZZZ")};
    const QStringList kept = {
        QStringLiteral("SXY00001.sxy"),
        QStringLiteral(".notes.backup"),                        // the operator's
        QStringLiteral(".cache.sqlite"),                        // another program's
        QStringLiteral(".scan.sxy.AbC123"),                     // another program's copy under way
        QStringLiteral(".SXY00001.sxy.kelmora-save.a1B2c"),     // one character short
        QStringLiteral(".SXY00001.sxy.kelmora-save.a1B2c-"),
        QStringLiteral(".SXY00001.sxy.kelmora-save.a1B2c3d"),
        QStringLiteral(".SXY00001.sxy.kelmora-sav.a1B2c3"),
        QStringLiteral("SXY00001.sxy.kelmora-save.a1B2c3"),     // not hidden
        QStringLiteral("..kelmora-save.abcdef"),                // no target name
        QStringLiteral(".x.kelmora-save.abc\xe9" "ef"),
    };
    for (const QString& name : leftovers + kept)
        writeRaw(dir.filePath(name), "x");
    writeRaw(dir.filePath(QStringLiteral("Reports/.DOC00001.docx.kelmora-save.Qq9Zz0")), "x");
    writeRaw(dir.filePath(QStringLiteral("Reports/.notes.backup")), "x");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("SXY00001.sxy")),
                            dir.filePath(QStringLiteral(".link.sxy.kelmora-save.AAAAAA"))));
    // A folder elsewhere reached through a link is not walked.
    QTemporaryDir elsewhere;
    writeRaw(elsewhere.filePath(QStringLiteral(".far.sxy.kelmora-save.BBBBBB")), "x");
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir.filePath(QStringLiteral("linked"))));
    QStringList expected = kept + QStringList{QStringLiteral(".link.sxy.kelmora-save.AAAAAA"), QStringLiteral("busy.sxy")};
    // Another user's file, even under a leftover name (only root can make one).
    if (::geteuid() == 0) {
        const QString foreign = dir.filePath(QStringLiteral(".other.sxy.kelmora-save.CCCCCC"));
        writeRaw(foreign, "x");
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        expected << QStringLiteral(".other.sxy.kelmora-save.CCCCCC");
    }

    // A save under way: its temporary file is locked.
    const QString busyTarget = dir.filePath(QStringLiteral("busy.sxy"));
    writeRaw(busyTarget, "before");
    AtomicFile busy(busyTarget);
    busy.setTemporaryFile(AtomicFile::TemporaryFile::Named);
    ASSERT_TRUE(busy.open());
    ASSERT_EQ(busy.write("after"), 5);

    for (const QString& name : leftovers)
        EXPECT_TRUE(platform::IsSaveLeftoverName(name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_FALSE(platform::IsSaveLeftoverName(name)) << name.toStdString();

    EXPECT_EQ(platform::RemoveSaveLeftovers(root, false), 2);
    QStringList now = entries(dir);
    EXPECT_EQ(now.size(), expected.size() + 1) << now.join(u' ').toStdString();   // + the running save's file
    for (const QString& name : expected)
        EXPECT_TRUE(now.contains(name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Reports/.DOC00001.docx.kelmora-save.Qq9Zz0"))));

    EXPECT_EQ(platform::RemoveSaveLeftovers(root, true), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Reports/.DOC00001.docx.kelmora-save.Qq9Zz0"))));
    EXPECT_EQ(entries(dir), now);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Reports/.notes.backup"))));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Reports/.keep.kelmora-save.AbC123"))).isDir());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral(".far.sxy.kelmora-save.BBBBBB"))));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("SXY00001.sxy"))), "x") << "a link's target stays";

    // The running save was left alone and still commits.
    ASSERT_TRUE(busy.commit()) << busy.errorString().toStdString();
    EXPECT_EQ(readAll(busyTarget), "after");
}

namespace {

// What a save of `bytes` to `path` says: empty when it succeeded, else its
// error text. Run as an ordinary user: as root (who may write any file) in a
// child process that has become "nobody" (65534).
constexpr uid_t Nobody = 65534;
QString saveAsOperator(const QString& path, const QByteArray& bytes)
{
    if (::geteuid() != 0) {
        QString error;
        return platform::WriteFileAtomically(path, bytes, &error) ? QString() : error;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return QStringLiteral("<no pipe>");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        QByteArray said = "<still root>";
        if (::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0) {
            QString error;
            said = platform::WriteFileAtomically(path, bytes, &error) ? QByteArray() : error.toUtf8();
        }
        (void)!::write(pipeFds[1], said.constData(), std::size_t(said.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray said;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child < 0 ? QStringLiteral("<no child>") : QString::fromUtf8(said);
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

constexpr AtomicFile::TemporaryFile AllKinds[] = {
    AtomicFile::TemporaryFile::Unnamed, AtomicFile::TemporaryFile::Named,
    AtomicFile::TemporaryFile::UnnamedWithoutProc, AtomicFile::TemporaryFile::UnnamedLinkRefused};

bool saveWith(AtomicFile::TemporaryFile kind, const QString& path, const QByteArray& bytes, QString* error = nullptr)
{
    AtomicFile file(path);
    file.setTemporaryFile(kind);
    const bool saved = file.open() && file.write(bytes) == bytes.size() && file.commit();
    if (!saved && error)
        *error = file.errorString();
    return saved;
}

} // namespace

// A file the operator may not write is refused as a plain write refuses it,
// though the folder would let a rename replace it: the system's reason, the
// file as it was, nothing left beside it. The operator's own writable file
// in the same folder is saved.
TEST(AtomicFile, RefusesAFileTheOperatorMayNotWrite)
{
    const bool root = ::geteuid() == 0;
    const uid_t operatorUid = root ? Nobody : ::geteuid();
    struct Case
    {
        const char* name;
        mode_t mode;
        bool operatorsOwn;
        bool saved;
    };
    const Case cases[] = {
        {"write-protected", 0444, true, false},
        {"another user's", 0644, false, false},
        {"the operator's", 0644, true, true},
    };
    QTemporaryDir dir;
    // A folder everyone may write, as a shared scan folder is.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.operatorsOwn && !root) {
            std::fprintf(stderr, "skipped: another user's file needs root to make\n");
            continue;
        }
        const QString path = dir.filePath(QStringLiteral("SAB%1.sab").arg(int(&c - cases) + 1, 5, 10, QLatin1Char('0')));
        writeRaw(path, "the operator's scan");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        if (root) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), c.operatorsOwn ? operatorUid : 0, 0), 0);
        }
        const QStringList before = entries(dir);

        const QString said = saveAsOperator(path, "replaced");
        if (c.saved) {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
            EXPECT_EQ(readAll(path), "replaced");
        } else {
            EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(EACCES)))) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("SAB"))) << "the message names the file: " << said.toStdString();
            EXPECT_EQ(readAll(path), "the operator's scan");
        }
        EXPECT_EQ(modeOf(path), c.mode);
        EXPECT_EQ(entries(dir), before);
    }
}

// A symbolic link is written through: the file it points to (by a chain of
// links, relative or absolute, into another folder) takes the bytes in its
// own folder and keeps its permissions; the links stay as they were. A
// dangling link makes the file it points to.
TEST(AtomicFile, ALinkIsWrittenThroughAndKept)
{
    struct Link
    {
        const char* at;     // in the test's folder
        const char* text;   // "@" stands for the test's folder
    };
    struct Case
    {
        const char* name;
        bool dangling;
        std::vector<Link> links;   // made in this order
    };
    const Case cases[] = {
        {"absolute link", false, {{"registry.json", "@/real/registry.json"}}},
        {"relative link", false, {{"registry.json", "real/registry.json"}}},
        {"chain of links", false, {{"real/middle", "registry.json"}, {"registry.json", "real/middle"}}},
        {"dangling link", true, {{"registry.json", "@/real/registry.json"}}},
        {"dangling chain", true, {{"real/middle", "registry.json"}, {"registry.json", "@/real/middle"}}},
    };
    for (const AtomicFile::TemporaryFile kind : AllKinds)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", kind " << int(kind));
            QTemporaryDir dir;
            ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real")));
            const QString real = dir.filePath(QStringLiteral("real/registry.json"));
            if (!c.dangling) {
                writeRaw(real, "old");
                ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
            }
            for (const Link& l : c.links) {
                const QByteArray text = QByteArray(l.text).replace('@', QFile::encodeName(dir.path()));
                ASSERT_EQ(::symlink(text.constData(), QFile::encodeName(dir.filePath(QLatin1String(l.at))).constData()), 0);
            }

            const QString link = dir.filePath(QStringLiteral("registry.json"));
            QString error;
            ASSERT_TRUE(saveWith(kind, link, "new", &error)) << error.toStdString();
            EXPECT_EQ(readAll(real), "new");
            if (!c.dangling) {
                EXPECT_EQ(modeOf(real), 0640u);
            }
            for (const Link& l : c.links) {
                char text[PATH_MAX] = {};
                EXPECT_GT(::readlink(QFile::encodeName(dir.filePath(QLatin1String(l.at))).constData(), text, sizeof text - 1), 0)
                    << l.at << " is no longer a link";
                EXPECT_EQ(QByteArray(text), QByteArray(l.text).replace('@', QFile::encodeName(dir.path())));
            }
            // Nothing left beside the link or the file.
            EXPECT_EQ(entries(dir), QStringList{QStringLiteral("registry.json")});
            QStringList inReal{QStringLiteral("registry.json")};
            if (c.links.size() > 1)
                inReal.prepend(QStringLiteral("middle"));
            EXPECT_EQ(testsupport::FolderNames(dir.filePath(QStringLiteral("real"))), inReal);
        }

    // A loop of links is no file.
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.sab"));
    ASSERT_EQ(::symlink("b.sab", QFile::encodeName(a).constData()), 0);
    ASSERT_EQ(::symlink("a.sab", QFile::encodeName(dir.filePath(QStringLiteral("b.sab"))).constData()), 0);
    QString error;
    EXPECT_FALSE(platform::WriteFileAtomically(a, "x", &error));
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ELOOP)))) << error.toStdString();
}

// A name as long as a folder takes (255 bytes) is saved as a plain write
// saves it: the temporary name takes only the start of it, the marker kept,
// so that a killed save's leftover is still found and removed at the next
// start.
TEST(AtomicFile, SavesTheLongestNamesAFolderTakes)
{
    const QChar e(0xE9);   // two bytes in UTF-8
    const QString names[] = {
        QString(246, u'a') + QStringLiteral(".sab"),   // 250 bytes
        QString(251, u'b') + QStringLiteral(".sxy"),   // 255 bytes
        u'x' + QString(125, e) + QStringLiteral(".sab"),   // 255 bytes, the cut inside a character
    };
    for (const QString& name : names) {
        SCOPED_TRACE(QFile::encodeName(name).size());
        for (const AtomicFile::TemporaryFile kind : AllKinds) {
            SCOPED_TRACE(int(kind));
            QTemporaryDir dir;
            const QString path = dir.filePath(name);
            QString error;
            ASSERT_TRUE(saveWith(kind, path, "first", &error)) << error.toStdString();
            ASSERT_TRUE(saveWith(kind, path, "second", &error)) << error.toStdString();
            EXPECT_EQ(readAll(path), "second");
            EXPECT_EQ(entries(dir), QStringList{name});
        }

        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        writeRaw(path, "kept");
        const std::optional<QStringList> killed =
            testsupport::KillSaveMidWrite(path, 4096, AtomicFile::TemporaryFile::Named);
        ASSERT_TRUE(killed) << "the save did not start";
        ASSERT_EQ(killed->size(), 2) << killed->join(u' ').toStdString();
        const QString leftover = killed->at(0) == name ? killed->at(1) : killed->at(0);
        EXPECT_LE(QFile::encodeName(leftover).size(), NAME_MAX);
        EXPECT_TRUE(leftover.startsWith(u'.' + name.left(100))) << leftover.toStdString();
        EXPECT_TRUE(leftover.contains(QStringLiteral(".kelmora-save."))) << leftover.toStdString();
        EXPECT_TRUE(platform::IsSaveLeftoverName(leftover)) << leftover.toStdString();
        EXPECT_EQ(platform::RemoveSaveLeftovers(dir.path(), false), 1);
        EXPECT_EQ(testsupport::FolderNames(dir.path()), QStringList{name});
        EXPECT_EQ(readAll(path), "kept");
    }
}

// A new file gets what the umask leaves of 0666, whichever temporary file
// the save takes (without /proc too); an existing file keeps its own
// permissions whatever the umask.
TEST(AtomicFile, ANewFileTakesTheUmaskAnExistingOneKeepsItsMode)
{
    const ScopedUmask mask(077);
    for (const AtomicFile::TemporaryFile kind : AllKinds) {
        SCOPED_TRACE(int(kind));
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("SXY00001.sxy"));
        QString error;
        ASSERT_TRUE(saveWith(kind, fresh, "new", &error)) << error.toStdString();
        EXPECT_EQ(modeOf(fresh), 0600u);

        const QString existing = dir.filePath(QStringLiteral("SXY00002.sxy"));
        writeRaw(existing, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0640), 0);
        ASSERT_TRUE(saveWith(kind, existing, "new", &error)) << error.toStdString();
        EXPECT_EQ(modeOf(existing), 0640u);
    }
}
