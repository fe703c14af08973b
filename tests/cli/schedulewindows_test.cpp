// SPDX-License-Identifier: GPL-3.0-or-later
// The renewal's task as schtasks registers it, read back through the Task
// Scheduler's own interface, and removed again. Windows (and Wine) only.
//
// Wine 8.0 keeps the task's settings but drops its triggers, its actions and
// the principal's logon type and run level (taskschd reads none of them);
// what it drops is checked only where the scheduler is Windows' own.
#include "cli/ComReleased.h"
#include "cli/RenewalSchedule.h"
#include "core/Failure.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <taskschd.h>

#include <string>

namespace corvinel::test {
namespace {

// Both tests register a task through the renewal functions and then look at it through a COM
// connection that the fixture opens before each test and closes after it. They end by removing
// their task, and the lookup or query that found it must then find nothing. Wine is recognised by
// an export of its ntdll that Windows does not have, and the result decides which properties are
// compared.
bool UnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The first conversion only measures, the second fills the string. The byte count is passed
// explicitly, so no terminator is counted: "Zoë" is four bytes in UTF-8 and gives three wide
// characters. Empty text gives size zero and an empty result.
std::wstring Wide(const std::string& text)
{
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// Owns one string that a COM getter writes through &b, and frees it at the end of the scope. A
// null BSTR counts as an empty string, which str() turns into an empty wstring. Use one object per
// getter: a second write would lose the first string unfreed.
struct Text {
    BSTR b = nullptr;
    ~Text() { ::SysFreeString(b); }
    std::wstring str() const { return b != nullptr ? std::wstring(b, ::SysStringLen(b)) : std::wstring(); }
};

class TaskScheduler : public ::testing::Test {
protected:
    void SetUp() override
    {
        // COM has to be initialised on this thread before any object can be created. A failure
        // here skips the test body, but TearDown still runs.
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                                 reinterpret_cast<void**>(&m_service.p))));
        // Empty variants mean the local computer and the current user.
        VARIANT none;
        ::VariantInit(&none);
        ASSERT_TRUE(SUCCEEDED(m_service->Connect(none, none, none, none)));
    }
    void TearDown() override
    {
        // The interface must be released before COM is shut down. The member itself lives on past
        // TearDown, so the pointer is cleared; it is null already if SetUp stopped early.
        if (m_service.p != nullptr) {
            m_service->Release();
            m_service.p = nullptr;
        }
        ::CoUninitialize();
    }

    // The registered task, or null when there is none by that name.
    IRegisteredTask* task(const std::string& name)
    {
        Released<ITaskFolder> root;
        BSTR rootPath = ::SysAllocString(L"\\");
        const HRESULT folder = m_service->GetFolder(rootPath, &root.p);
        ::SysFreeString(rootPath);
        // An ASSERT cannot be used in a function that returns a value, hence the check followed by
        // a plain return.
        EXPECT_TRUE(SUCCEEDED(folder));
        if (FAILED(folder)) {
            return nullptr;
        }
        IRegisteredTask* found = nullptr;
        BSTR path = ::SysAllocString(Wide(name).c_str());
        // The result code is not needed: found stays null if there is no such task. Otherwise the
        // caller owns the reference, and the tests hand it to a Released at once.
        root->GetTask(path, &found);
        ::SysFreeString(path);
        return found;
    }

    Released<ITaskService> m_service;
};

TEST_F(TaskScheduler, ScheduleRegistersTheDailyRenewalAndUnscheduleRemovesIt)
{
    const std::string profile = "C:\\users\\Public\\VPN profiles & more\\Zoë's riseup.ovpn";
    const std::string name = ScheduleRenewal(profile);
    EXPECT_EQ(name.rfind("Corvinel\\Renew ", 0), 0u) << name;
    // One file, one task, however its name is written: once more replaces it.
    EXPECT_EQ(ScheduleRenewal("c:\\USERS\\public\\VPN PROFILES & MORE\\ZOË'S RISEUP.OVPN"), name);
    // Back to the first spelling, because the arguments compared further down must hold the
    // profile as written in the latest registration.
    EXPECT_EQ(ScheduleRenewal(profile), name);

    Released<IRegisteredTask> registered{task(name)};
    ASSERT_NE(registered.p, nullptr) << name;
    Released<ITaskDefinition> definition;
    ASSERT_TRUE(SUCCEEDED(registered->get_Definition(&definition.p)));

    Released<ITaskSettings> settings;
    ASSERT_TRUE(SUCCEEDED(definition->get_Settings(&settings.p)));
    // Starts at the opposite of what is expected, as do the other out values below, so a getter
    // that writes nothing makes the test fail.
    VARIANT_BOOL startWhenAvailable = VARIANT_FALSE;
    settings->get_StartWhenAvailable(&startWhenAvailable);
    EXPECT_EQ(startWhenAvailable, VARIANT_TRUE);
    TASK_INSTANCES_POLICY instances = TASK_INSTANCES_PARALLEL;
    settings->get_MultipleInstances(&instances);
    EXPECT_EQ(instances, TASK_INSTANCES_IGNORE_NEW);
    Text limit;
    settings->get_ExecutionTimeLimit(&limit.b);
    // An ISO 8601 duration of fifteen minutes.
    EXPECT_EQ(limit.str(), L"PT15M");

    if (!UnderWine()) {
        Released<IPrincipal> principal;
        ASSERT_TRUE(SUCCEEDED(definition->get_Principal(&principal.p)));
        TASK_LOGON_TYPE logon = TASK_LOGON_NONE;
        principal->get_LogonType(&logon);
        // The task runs with the user's own logon session, so no password has to be stored for it.
        EXPECT_EQ(logon, TASK_LOGON_INTERACTIVE_TOKEN);
        TASK_RUNLEVEL_TYPE level = TASK_RUNLEVEL_HIGHEST;
        principal->get_RunLevel(&level);
        EXPECT_EQ(level, TASK_RUNLEVEL_LUA);

        Released<ITriggerCollection> triggers;
        ASSERT_TRUE(SUCCEEDED(definition->get_Triggers(&triggers.p)));
        LONG count = 0;
        triggers->get_Count(&count);
        ASSERT_EQ(count, 1);
        Released<ITrigger> trigger;
        // Task Scheduler collections count from 1, not 0.
        ASSERT_TRUE(SUCCEEDED(triggers->get_Item(1, &trigger.p)));
        Released<IDailyTrigger> daily;
        // This succeeds only for a daily trigger, so it checks the kind of trigger as well as
        // giving access to the interval.
        ASSERT_TRUE(SUCCEEDED(trigger->QueryInterface(IID_IDailyTrigger, reinterpret_cast<void**>(&daily.p))));
        short interval = 0;
        daily->get_DaysInterval(&interval);
        EXPECT_EQ(interval, 1);

        Released<IActionCollection> actions;
        ASSERT_TRUE(SUCCEEDED(definition->get_Actions(&actions.p)));
        actions->get_Count(&count);
        ASSERT_EQ(count, 1);
        Released<IAction> action;
        ASSERT_TRUE(SUCCEEDED(actions->get_Item(1, &action.p)));
        Released<IExecAction> exec;
        ASSERT_TRUE(SUCCEEDED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec.p))));
        wchar_t program[MAX_PATH];
        // The registered program is the one that called ScheduleRenewal, here the test executable
        // itself. The length returned leaves out the terminator.
        const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
        Text command;
        Text arguments;
        exec->get_Path(&command.b);
        exec->get_Arguments(&arguments.b);
        EXPECT_EQ(command.str(), L"\"" + std::wstring(program, length) + L"\"");
        EXPECT_EQ(arguments.str(), L"renew \"" + Wide(profile) + L"\" --if-expires-within 10");
    }

    EXPECT_EQ(UnscheduleRenewal(profile), name);
    Released<IRegisteredTask> gone{task(name)};
    EXPECT_EQ(gone.p, nullptr);
    // Nothing left to remove: schtasks says so, and that is a failure.
    EXPECT_THROW(UnscheduleRenewal(profile), Failure);
}

// What the window asks before it offers the renewal, and the task it
// registers for the corvinel-cli beside it.
TEST_F(TaskScheduler, TheQueryFollowsTheTaskAndTheWindowsTaskRunsTheProgramItNames)
{
    // Another profile than in the test above, so the two tests do not share a task name.
    const std::string profile = "C:\\users\\Public\\Zoë's window.ovpn";
    EXPECT_FALSE(IsRenewalScheduled(profile));
    // Nothing is registered for a program that is not there.
    EXPECT_THROW(ScheduleRenewalRunning(profile, "C:\\nowhere\\corvinel-cli.exe"), Failure);
    // The refused call must not leave a task behind.
    EXPECT_FALSE(IsRenewalScheduled(profile));

    wchar_t program[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::wstring wide(program, length);
    // Measured first and filled below, as in Wide but in the other direction, since the function
    // takes its program path in UTF-8.
    std::string narrow(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length),
                                                                      nullptr, 0, nullptr, nullptr)),
                       '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), narrow.data(),
                          static_cast<int>(narrow.size()), nullptr, nullptr);
    // The test executable serves as a program that certainly exists.
    const std::string name = ScheduleRenewalRunning(profile, narrow);
    EXPECT_TRUE(IsRenewalScheduled(profile));
    // The query ignores case as registration does, including the non-ASCII letter.
    EXPECT_TRUE(IsRenewalScheduled("C:\\USERS\\public\\ZOË'S WINDOW.OVPN"));
    EXPECT_FALSE(IsRenewalScheduled("C:\\users\\Public\\another.ovpn"));
    if (!UnderWine()) {
        Released<IRegisteredTask> registered{task(name)};
        ASSERT_NE(registered.p, nullptr) << name;
        Text xml;
        registered->get_Xml(&xml.b);
        // The quotes belong to the command's text, so they are looked for inside the element.
        EXPECT_NE(xml.str().find(L"<Command>\"" + wide + L"\"</Command>"), std::wstring::npos);
    }

    EXPECT_EQ(UnscheduleRenewal(profile), name);
    EXPECT_FALSE(IsRenewalScheduled(profile));
}

} // namespace
} // namespace corvinel::test
