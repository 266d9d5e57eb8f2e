// OrvantaZq: fills the platform with the real backends and runs the program.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Orvanta ZQ"));
    window.resize(480, 200);
    window.show();
    return app.exec();
}
