/*
 * Checks a registry-like store of keys and typed values, both directly and through RegKey handles.
 * A store given a path keeps its tree in a JSON file, and one without a path lives in memory only.
 * Changes reach the file when a key is closed or goes out of scope, or on flush, so tests imitate
 * a restart by opening a second store on the same path. Further tests damage the file, limit its
 * size or kill a writer halfway, then look at what a fresh store reads.
 */
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::RegKey;
using platform::RegistryStore;
using platform::RegStatus;
using platform::RegType;
using platform::RegValue;

namespace {

class Registry : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
    // The TARVEN folder does not exist at first: the store has to create it, and a test that
    // writes the file itself must make the folder before.
    QString file() const { return m_dir.filePath("TARVEN/registry.json"); }
};

} // namespace

TEST_F(Registry, EachTypeSurvivesARestart)
{
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    const QByteArray blob("\x00\x01\xff\x80", 4);
    {
        RegistryStore store(file());
        RegKey key(store);
        ASSERT_TRUE(key.create(u"Software\\TARVEN\\Kelmora"));
        EXPECT_TRUE(key.setString(u"LastComp", QStringLiteral("Zürich 4100")));
        EXPECT_TRUE(key.setString(u"Empty", QString()));
        // The largest 32-bit value, which would come back changed if it passed through a signed
        // 32-bit number on its way.
        EXPECT_TRUE(key.setDWord(u"MeasUnit", 0xFFFFFFFFu));
        EXPECT_TRUE(key.setBinary(u"GainCorrValues", blob));
        EXPECT_TRUE(key.setDWord(u"", 3));  // the unnamed value
        ASSERT_TRUE(key.create(u"Software\\TARVEN\\Kelmora\\Straight\\KRTScan"));  // empty key
        EXPECT_TRUE(key.close());
        // Checked while the store is still alive, so it is the close that wrote the file and not
        // the store's destructor.
        EXPECT_TRUE(QFile::exists(file()));
    }
    RegistryStore store(file());
    EXPECT_TRUE(store.lastError().isEmpty());
    RegKey key(store);
    ASSERT_TRUE(key.open(u"software\\tarven\\KELMORA"));  // any case
    QString s;
    DWORD d = 0;
    QByteArray b;
    EXPECT_EQ(key.queryString(u"lastcomp", s), RegStatus::Ok);
    EXPECT_EQ(s, QStringLiteral("Zürich 4100"));
    // An empty string is a stored value and answers Ok, unlike a missing one.
    EXPECT_EQ(key.queryString(u"Empty", s), RegStatus::Ok);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(key.queryDWord(u"MeasUnit", d), RegStatus::Ok);
    EXPECT_EQ(d, 0xFFFFFFFFu);
    EXPECT_EQ(key.queryBinary(u"GainCorrValues", b), RegStatus::Ok);
    EXPECT_EQ(b, blob);
    EXPECT_EQ(key.queryDWord(u"", d), RegStatus::Ok);
    EXPECT_EQ(d, 3u);
    EXPECT_TRUE(store.keyExists(u"Software\\TARVEN\\Kelmora\\Straight\\KRTScan"));
    // Names keep the case they were created with.
    EXPECT_EQ(store.subKeyNames(u"SOFTWARE"), QStringList{"TARVEN"});
    // The names come back sorted, with the unnamed value first, and not in the order they were
    // set.
    EXPECT_EQ(key.valueNames(), (QStringList{"", "Empty", "GainCorrValues", "LastComp", "MeasUnit"}));
}

TEST_F(Registry, MissingKeyMissingValueAndWrongTypeAreToldApart)
{
    RegistryStore store;
    RegKey key(store);
    EXPECT_FALSE(key.open(u"Software\\TARVEN"));
    EXPECT_FALSE(key.isOpen());
    EXPECT_FALSE(store.keyExists(u"Software\\TARVEN"));  // the failed open created nothing

    ASSERT_TRUE(key.create(u"Software\\TARVEN"));
    ASSERT_TRUE(key.setDWord(u"LangName", 7));
    QString s = QStringLiteral("kept");
    EXPECT_EQ(key.queryString(u"LangName", s), RegStatus::WrongType);
    EXPECT_EQ(key.queryString(u"Other", s), RegStatus::ValueMissing);
    EXPECT_EQ(s, QStringLiteral("kept"));  // untouched on failure

    // A key obtained with open can only read, while create also gives write access.
    RegKey reader(store);
    ASSERT_TRUE(reader.open(u"Software\\TARVEN"));
    EXPECT_FALSE(reader.setDWord(u"X", 1));  // read access only
    EXPECT_FALSE(reader.hasValue(u"X"));

    // A key deleted while open answers KeyMissing and is not recreated by a write.
    ASSERT_TRUE(store.deleteTree(u"Software\\TARVEN"));
    DWORD d = 0;
    EXPECT_EQ(reader.queryDWord(u"LangName", d), RegStatus::KeyMissing);
    EXPECT_FALSE(key.setDWord(u"LangName", 1));
    EXPECT_FALSE(store.keyExists(u"Software\\TARVEN"));
}

TEST_F(Registry, DeleteSubTreeKeepsTheParentsValues)
{
    RegistryStore store;
    RegKey key(store);
    ASSERT_TRUE(key.create(u"Software\\TARVEN\\Kelmora\\Straight\\KRTScan"));
    ASSERT_TRUE(key.setDWord(u"Fliped", 1));
    ASSERT_TRUE(key.create(u"Software\\TARVEN\\Kelmora\\Connect"));
    // The same handle now points at the parent, so EncIncrement lands beside the subkeys Straight
    // and Connect and must survive their deletion.
    ASSERT_TRUE(key.create(u"Software\\TARVEN\\Kelmora"));
    ASSERT_TRUE(key.setDWord(u"EncIncrement", 2));

    for (const QString& sub : key.subKeyNames())
        EXPECT_TRUE(key.deleteSubTree(sub));
    EXPECT_TRUE(key.subKeyNames().isEmpty());
    EXPECT_FALSE(store.keyExists(u"Software\\TARVEN\\Kelmora\\Straight\\KRTScan"));
    EXPECT_TRUE(key.hasValue(u"EncIncrement"));
    EXPECT_FALSE(key.deleteSubTree(u"Straight"));  // already gone
    EXPECT_FALSE(key.deleteSubTree(u"\\"));        // never the key itself
    EXPECT_FALSE(store.deleteTree(u""));           // nor the root
}

TEST_F(Registry, DamagedFileIsKeptAsideAndTheStoreStartsEmpty)
{
    QDir().mkpath(m_dir.filePath("TARVEN"));
    // The first text breaks off and is no valid JSON. The second parses, but holds -5 for a DWORD,
    // so it has to be refused for its content.
    for (const QByteArray& junk : {QByteArray("{\"kind\": \"TARVEN registry\", \"vers"),
                                   QByteArray("{\"kind\":\"TARVEN registry\",\"version\":1,\"root\":"
                                              "{\"values\":[{\"name\":\"a\",\"type\":\"REG_DWORD\",\"data\":-5}]}}")}) {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(junk);
        f.close();
        RegistryStore store(file());
        EXPECT_FALSE(store.lastError().isEmpty());
        EXPECT_TRUE(store.subKeyNames(u"").isEmpty());
        QFile aside(file() + ".damaged");
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        // In the second round this also shows that the newer damaged file replaces the one set
        // aside before.
        EXPECT_EQ(aside.readAll(), junk);
    }
}

TEST_F(Registry, AFailedWriteIsToldOncePerRunOfFailuresAndTriedAgain)
{
    RegistryStore store(file());
    QStringList told;
    store.setWriteFailureHook([&](const QString& error) { told.append(error); });
    store.createKey(u"Software\\TARVEN");
    // One good write before the limit, so the failures below come from the file size alone.
    ASSERT_TRUE(store.flush());
    {
        // 16 bytes are too few for the 100 characters of A alone, so each flush in this block
        // fails.
        testsupport::ScopedFileSizeLimit full(16);
        store.setValue(u"Software\\TARVEN", u"A", RegValue::fromString(QString(100, QChar('a'))));
        EXPECT_FALSE(store.flush());
        store.setValue(u"Software\\TARVEN", u"B", RegValue::fromDWord(2));
        EXPECT_FALSE(store.flush());
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_FALSE(told[0].isEmpty());
    EXPECT_TRUE(store.hasPendingChanges());
    // Room again: the pending changes are written, and a later failure is
    // told anew.
    ASSERT_TRUE(store.flush());
    // Read through a store of its own, which shows that both changes from the failed flushes
    // reached the disk.
    EXPECT_EQ(RegistryStore(file()).valueNames(u"Software\\TARVEN"), (QStringList{"A", "B"}));
    {
        testsupport::ScopedFileSizeLimit full(16);
        store.setValue(u"Software\\TARVEN", u"C", RegValue::fromDWord(3));
        EXPECT_FALSE(store.flush());
    }
    // The successful flush ended the first run of failures, so this one counts as new and is told
    // again.
    EXPECT_EQ(told.size(), 2);
    // The hook refers to told, which is declared after the store and so destroyed before it; it
    // must not stay set.
    store.setWriteFailureHook(nullptr);
    store.resetToMemory();
}

TEST_F(Registry, ACrashMidWriteLeavesThePreviousFile)
{
    {
        RegistryStore store(file());
        RegKey key(store);
        ASSERT_TRUE(key.create(u"Software\\TARVEN"));
        ASSERT_TRUE(key.setString(u"Version", "old"));
    }
    // A child process whose file size limit stops it (SIGXFSZ) in the
    // middle of writing a much larger store.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // SIGXFSZ would otherwise leave a core dump behind.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Set before the store is opened; the 64 KiB blob is sixteen times the 4096 bytes allowed.
        const rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        RegistryStore store(file());
        RegKey key(store);
        key.create(u"Software\\TARVEN");
        key.setBinary(u"Blob", QByteArray(64 * 1024, 'x'));
        key.setString(u"Version", "new");
        key.close();
        // Reached only if the limit did not stop the child; the signal check in the parent then
        // fails. _exit keeps the child from running on through the rest of the test program.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Without proof that the child died while writing, finding the old value below would say
    // nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

    RegistryStore store(file());
    EXPECT_TRUE(store.lastError().isEmpty()) << qPrintable(store.lastError());
    RegValue v;
    EXPECT_EQ(store.value(u"Software\\TARVEN", u"Version", v), RegStatus::Ok);
    EXPECT_EQ(v, RegValue::fromString("old"));
}

TEST_F(Registry, ProcessStoreCanBeResetAndPointedAtAFile)
{
    RegistryStore& store = RegistryStore::current();
    EXPECT_EQ(RegistryStore::defaultFilePath(), testsupport::homeDir() + "/.config/TARVEN/registry.json");
    // The process store is shared with whatever ran before in this program, so the test starts by
    // emptying it.
    store.resetToMemory();
    {
        // A RegKey made without a store works on the process store.
        RegKey key;
        ASSERT_TRUE(key.create(u"Software\\TARVEN\\Measure"));
        ASSERT_TRUE(key.setString(u"X", "1"));
    }
    EXPECT_FALSE(QFile::exists(RegistryStore::defaultFilePath()));
    store.resetToMemory();
    EXPECT_FALSE(store.keyExists(u"Software\\TARVEN\\Measure"));

    ASSERT_TRUE(store.attachFile(file()));
    {
        RegKey key;
        ASSERT_TRUE(key.create(u"Software\\TARVEN"));
        ASSERT_TRUE(key.setString(u"LangName", "Deutsch"));
    }
    // The key's destructor has already written its change, so nothing is left pending.
    EXPECT_FALSE(store.hasPendingChanges());
    RegistryStore reread(file());
    RegValue v;
    EXPECT_EQ(reread.value(u"Software\\TARVEN", u"LangName", v), RegStatus::Ok);
    EXPECT_EQ(v, RegValue::fromString("Deutsch"));
    // Lets go of the file before the fixture removes its temporary folder.
    store.resetToMemory();
}
