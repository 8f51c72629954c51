#pragma once

// What python-docx reads of a Word document the program wrote (the facts
// tests/report/docx_facts.py prints), for the whole-program tests whose
// target defines KELMORA_DEBIAN_PYTHON.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace programtest {

inline QJsonObject DocxFacts(const QString& docx)
{
    QProcess py;
    py.start(QStringLiteral(KELMORA_DEBIAN_PYTHON),
             {qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/tests/report/docx_facts.py"), docx});
    if (!py.waitForFinished(120000) || py.exitCode() != 0) {
        ADD_FAILURE() << "python3-docx could not read the document: " << py.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(py.readAllStandardOutput()).array().at(0).toObject();
}

} // namespace programtest
