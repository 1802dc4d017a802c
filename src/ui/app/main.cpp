#include "ui/app/NembitMacApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    nembit::NembitMacApp app;
    return qapp.exec();
}
