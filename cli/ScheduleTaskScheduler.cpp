// SPDX-License-Identifier: GPL-3.0-or-later
// The renewal as a task of the user's in the Windows Task Scheduler,
// registered by schtasks from a task definition: the plain schtasks options
// cannot say "start when available", the run level, the logon type or what
// to do with a second instance. Win32 alone, no Qt.
#include "cli/ComReleased.h"
#include "cli/RenewalSchedule.h"

#include "core/Failure.h"

#include <windows.h>
#include <oleauto.h>
#include <taskschd.h>

#include <string>
#include <vector>

namespace corvinel {

namespace {

std::wstring Wide(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Narrow(const std::wstring& wide, UINT codePage = CP_UTF8)
{
    if (wide.empty()) {
        return {};
    }
    const int size =
        ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

std::string SystemMessage(DWORD error)
{
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message = length != 0 ? std::wstring(buffer, length) : L"error " + std::to_wstring(error);
    ::LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.pop_back();
    }
    return Narrow(message);
}

std::string Trimmed(std::string text)
{
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

std::wstring OwnProgram()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw Failure("Unable to find this program's path: " + SystemMessage(::GetLastError()));
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring Schtasks()
{
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        throw Failure("Unable to find schtasks: " + SystemMessage(::GetLastError()));
    }
    return std::wstring(folder, length) + L"\\schtasks.exe";
}

// Windows compares file names without regard to case: one file, one task.
std::string ProfileKey(const std::string& profile)
{
    std::wstring key = Wide(profile);
    if (!key.empty()) {
        ::CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
    }
    return Narrow(key);
}

// schtasks with `arguments` (each quoted here), its output and error text
// collected; throws Failure with what it said when it fails.
void RunSchtasks(const std::vector<std::string>& arguments)
{
    const std::wstring program = Schtasks();
    std::string line = WindowsQuotedArgument(Narrow(program));
    for (const std::string& argument : arguments) {
        line += " " + WindowsQuotedArgument(argument);
    }
    std::wstring commandLine = Wide(line);

    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
        throw Failure("Unable to run schtasks: " + SystemMessage(::GetLastError()));
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                          nullptr, nullptr, &startup, &process);
    const DWORD startError = ::GetLastError();
    ::CloseHandle(writeEnd);
    if (!started) {
        ::CloseHandle(readEnd);
        throw Failure("Unable to run schtasks: " + SystemMessage(startError));
    }
    // Read until schtasks has ended, not until the pipe closes: a process it
    // starts (a service, Wine's desktop) may inherit the pipe and outlive it.
    std::string output;
    const auto drain = [&] {
        DWORD available = 0;
        char buffer[4096];
        DWORD got = 0;
        while (::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
               ::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            output.append(buffer, got);
        }
    };
    while (::WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        drain();
    }
    drain();
    ::CloseHandle(readEnd);
    DWORD status = 1;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    if (status == 0) {
        return;
    }
    // A console program writes to a pipe in the console's code page.
    std::wstring wide;
    if (!output.empty()) {
        const int size = ::MultiByteToWideChar(CP_OEMCP, 0, output.data(), static_cast<int>(output.size()), nullptr, 0);
        wide.resize(static_cast<std::size_t>(size));
        ::MultiByteToWideChar(CP_OEMCP, 0, output.data(), static_cast<int>(output.size()), wide.data(), size);
    }
    const std::string said = Trimmed(Narrow(wide));
    throw Failure(said.empty() ? "schtasks ended with exit status " + std::to_string(status) : "schtasks: " + said);
}

// The task definition in a file of its own, removed again when done.
class DefinitionFile {
public:
    explicit DefinitionFile(const std::string& xml)
    {
        wchar_t folder[MAX_PATH + 1];
        wchar_t name[MAX_PATH + 1];
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
        if (length == 0 || length > MAX_PATH || ::GetTempFileNameW(folder, L"cvr", 0, name) == 0) {
            throw Failure("Unable to create a temporary file: " + SystemMessage(::GetLastError()));
        }
        m_path = name;
        // UTF-16 with its byte order mark, the encoding the declaration names.
        const std::wstring text = L"\xFEFF" + Wide(xml);
        HANDLE file =
            ::CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        const bool ok =
            file != INVALID_HANDLE_VALUE && ::WriteFile(file, text.data(), size, &written, nullptr) && written == size;
        const DWORD error = ::GetLastError();
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
        }
        if (!ok) {
            ::DeleteFileW(m_path.c_str());
            throw Failure("Unable to write the temporary file " + Narrow(m_path) + ": " + SystemMessage(error));
        }
    }
    ~DefinitionFile() { ::DeleteFileW(m_path.c_str()); }
    DefinitionFile(const DefinitionFile&) = delete;
    DefinitionFile& operator=(const DefinitionFile&) = delete;

    std::string path() const { return Narrow(m_path); }

private:
    std::wstring m_path;
};

} // namespace

std::string ScheduleRenewal(const std::string& profile)
{
    const std::string task = RenewalTaskName(ProfileKey(profile));
    const DefinitionFile definition(RenewalTaskXml(Narrow(OwnProgram()), profile));
    RunSchtasks({"/Create", "/TN", task, "/XML", definition.path(), "/F"});
    return task;
}

std::string UnscheduleRenewal(const std::string& profile)
{
    const std::string task = RenewalTaskName(ProfileKey(profile));
    RunSchtasks({"/Delete", "/TN", task, "/F"});
    return task;
}

} // namespace corvinel

namespace corvinel {

namespace {

struct SystemString {
    explicit SystemString(const std::string& text) : b(::SysAllocString(Wide(text).c_str())) {}
    ~SystemString() { ::SysFreeString(b); }
    SystemString(const SystemString&) = delete;
    SystemString& operator=(const SystemString&) = delete;
    BSTR b;
};

std::string ResultMessage(HRESULT result)
{
    return SystemMessage(HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result)
                                                                    : static_cast<DWORD>(result));
}

void Require(HRESULT result)
{
    if (FAILED(result)) {
        throw Failure("Unable to ask the Task Scheduler: " + ResultMessage(result));
    }
}

// COM for this thread for as long as it lives, unless the thread has it
// already: Qt's window thread sets it up single-threaded.
class ComForThisThread {
public:
    ComForThisThread()
    {
        const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_ours = SUCCEEDED(result);
        if (!m_ours && result != RPC_E_CHANGED_MODE) {
            Require(result);
        }
    }
    ~ComForThisThread()
    {
        if (m_ours) {
            ::CoUninitialize();
        }
    }
    ComForThisThread(const ComForThisThread&) = delete;
    ComForThisThread& operator=(const ComForThisThread&) = delete;

private:
    bool m_ours = false;
};

} // namespace

std::string ScheduleRenewalRunning(const std::string& profile, const std::string& cliProgram)
{
    // A task naming a program that is not there would fail every day unseen.
    if (::GetFileAttributesW(Wide(cliProgram).c_str()) == INVALID_FILE_ATTRIBUTES) {
        throw Failure("Unable to find " + cliProgram + ": " + SystemMessage(::GetLastError()));
    }
    const std::string task = RenewalTaskName(ProfileKey(profile));
    const DefinitionFile definition(RenewalTaskXml(cliProgram, profile));
    RunSchtasks({"/Create", "/TN", task, "/XML", definition.path(), "/F"});
    return task;
}

// Asked through the Task Scheduler's own interface: "schtasks /Query" tells
// a missing task from a refusal only in the user's language, and Wine's
// answers every query with success.
bool IsRenewalScheduled(const std::string& profile)
{
    const ComForThisThread com;
    Released<ITaskService> service;
    Require(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                               reinterpret_cast<void**>(&service.p)));
    VARIANT none;
    ::VariantInit(&none);
    Require(service->Connect(none, none, none, none));
    Released<ITaskFolder> root;
    const SystemString rootPath("\\");
    Require(service->GetFolder(rootPath.b, &root.p));
    Released<IRegisteredTask> task;
    const SystemString name(RenewalTaskName(ProfileKey(profile)));
    const HRESULT found = root->GetTask(name.b, &task.p);
    if (found == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || found == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
        return false;
    }
    Require(found);
    return true;
}

} // namespace corvinel
