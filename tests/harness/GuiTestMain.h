#pragma once

#include "TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>

namespace kel::test {

// A child mode of a test program: the kill tests start their own binary with Switch as the
// first argument, and Run does the child's work instead of the tests.
struct TestChild {
    const char* Switch;
    int (*Run)(int argc, char** argv);
};

// The body of a test main for widgets: the shared test environment, an application object on
// the offscreen platform, Setup run once it exists, then the tests or the child the first
// argument names.
inline int RunGuiTestMain(int argc, char** argv, const std::function<void()>& Setup = {},
                          std::initializer_list<TestChild> Children = {})
{
    TestEnv::init(argv[0]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QApplication app(argc, argv);
        if (Setup)
            Setup();
        const TestChild* child = nullptr;
        for (const TestChild& c : Children)
            if (argc > 1 && std::strcmp(argv[1], c.Switch) == 0)
                child = &c;
        if (child) {
            rc = child->Run(argc, argv);
        } else {
            ::testing::InitGoogleTest(&argc, argv);
            rc = TestEnv::runTests();
        }
    }
    TestEnv::cleanup();
    return rc;
}

} // namespace kel::test
