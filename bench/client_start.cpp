// The desktop client's own start, up to MainWindow shown; then it prints the monotonic time at
// which the window stood and quits, for the start-up benchmark.
#include "ui/client_start.h"

#include "peers/print_shown.h"

int main(int argc, char **argv) {
    return runClient(argc, argv, printShownAndQuit);
}
