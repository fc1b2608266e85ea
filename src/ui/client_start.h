#pragma once
// The desktop client's start and end: settings, the process-wide objects, MainWindow and the
// message loop. main() is this call; the start-up benchmark runs it with a hook.

#include <functional>

class QCoreApplication;

// Runs the client until MainWindow is closed and returns the exit status. whenShown, if given,
// runs once MainWindow has been shown, inside the running application.
int runClient(int argc, char **argv, const std::function<void()> &whenShown = {});

// Qt's own texts (the file dialog, the text boxes' menus, the buttons Qt draws) in Chinese, from
// Qt's translation: beside the program where it ships it, else where Qt keeps its translations;
// and the Chinese locale for what Qt words from the locale. False when neither folder holds the
// translation; Qt's English texts stay.
bool loadQtTranslation(QCoreApplication &app);
