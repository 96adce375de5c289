#pragma once
#include <QStringList>

// Messages the application's exception handler was given, oldest first.
QStringList& HandledErrors();
