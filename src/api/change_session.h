#pragma once
// A run of changes (an apply, a batch, an import, an undo, a program's whole run) on one connection.

namespace vexora {

// While one lives, in any thread, every change call_api sends reuses the connections of the
// lists and changes before it, with a body that cannot be sent twice (ConnectionUse); without one,
// each change goes on a connection of its own. Sessions may nest.
class ChangeSession {
public:
    ChangeSession();
    ~ChangeSession();
    ChangeSession(const ChangeSession &) = delete;
    ChangeSession &operator=(const ChangeSession &) = delete;
};

bool change_session_open();

} // namespace vexora
