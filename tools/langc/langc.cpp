// langc -o <output.qlg> <resources/lang>
//
// Reads <resources/lang>/languages.txt (one language folder name a line, the
// first is the fallback language), reads each folder's text tables and
// writes the language file atomically. Any error in any table fails the
// build with the file and line named.

#include "common/LanguageFileWriter.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: langc -o <output.qlg> <language folder root>\n");
    return 2;
}

void report(const QStringList& errors)
{
    for (const QString& e : errors)
        std::fprintf(stderr, "langc: %s\n", qPrintable(e));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || QString::fromLocal8Bit(argv[1]) != QLatin1String("-o"))
        return usage();
    const QString output = QString::fromLocal8Bit(argv[2]);
    const QDir root(QString::fromLocal8Bit(argv[3]));

    QStringList errors;
    QFile list(root.filePath(QStringLiteral("languages.txt")));
    if (!list.open(QIODevice::ReadOnly)) {
        report({list.fileName() + QStringLiteral(": cannot open")});
        return 1;
    }
    std::vector<app::LanguageSource> languages;
    bool good = true;
    for (const QByteArray& raw : list.readAll().split('\n')) {
        const QString name = QString::fromUtf8(raw).trimmed();
        if (name.isEmpty() || name.startsWith(u'#'))
            continue;
        app::LanguageSource source;
        good = app::readLanguageFolder(root.filePath(name), source, errors) && good;
        languages.push_back(std::move(source));
    }
    if (!good) {
        report(errors);
        return 1;
    }
    const QByteArray image = app::buildLanguageFile(languages, &errors);
    if (image.isEmpty()) {
        report(errors);
        return 1;
    }
    QString error;
    if (!platform::WriteFileAtomically(output, image, &error)) {
        report({output + QStringLiteral(": ") + error});
        return 1;
    }
    return 0;
}
