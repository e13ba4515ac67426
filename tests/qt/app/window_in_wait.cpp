// The window as an operator leaves it mid-query: started on the port given, it asks for the working
// flow and waits out its two seconds for the reply, during which the test that starts it kills it.

#include "support/dialog_fixture.h"

#include <QApplication>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_in_wait PORT\n");
        return 2;
    }
    DialogDriver ui(std::chrono::seconds(2)); // the window's own wait
    ui.StartOnOwnLine(argv[1]);
    ui.Click(IDC_QUERY_WORKING_FLOW);
    std::printf("waiting\n");
    std::fflush(stdout);
    QTest::qWait(60000);
    return 1;
}
