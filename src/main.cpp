#include "file_assigner_app.h"
#include "polish_translation.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    install_polish_translation(application);

    QWidget window;
    FileAssignerApp app(window);
    window.show();
    return QApplication::exec();
}
