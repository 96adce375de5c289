#pragma once
// KelPos's singletons, in the order the program creates them.
#include <QObject>

#include <exception>
#include <functional>
#include <span>

namespace kel::pos {

struct PosModule {
    const char* instance;   // the global instance's name
    const char* className;
    // Creates the module owned by `owner`; null while the module is not part of the program yet.
    QObject* (*create)(QObject* owner);
};

std::span<const PosModule> PosModules();

// Called once the main window's start work has ended (done or failed): the start is over.
void SetStartDoneHook(std::function<void()> hook);

// Creates every present module in order. A module whose creation fails goes to onError and the
// order goes on: later modules check the connection themselves before they read the database.
void CreatePosModules(std::span<const PosModule> modules, QObject* owner,
                      const std::function<void(std::exception_ptr)>& onError);

} // namespace kel::pos
