#include <QApplication>
#include <QDialog>

// Until the shell's start-up sequence exists, the program shows an empty
// main dialog.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog mainDialog;
    mainDialog.setWindowTitle(QStringLiteral("TARVEN Kelmora"));
    mainDialog.resize(800, 600);
    mainDialog.show();
    return app.exec();
}
