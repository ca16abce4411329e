// The system calls of convert/system.h on Windows: wide-character calls on UTF-16 forms of the
// UTF-8 paths, byte-range locks for the files being written, console control events for the
// stop requests.
#if defined(_WIN32)

#include "system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>

namespace plraw_convert {
namespace sys {

namespace {

// Gives the UTF-16 form of a path. The result is empty for an empty path and for one that is not
// valid UTF-8, and the callers treat an empty result as a failure.
std::wstring widened(const std::string& path) {
    if (path.empty()) return std::wstring();
    // Without a buffer the call only measures. The length counts UTF-16 units and no terminator,
    // as the byte count is passed explicitly: "é.raw" is 6 bytes but 5 units.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                           static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                        &wide[0], length);
    return wide;
}

// errno for the system's last error, as the POSIX calls would have set it.
void setErrno() {
    // Call this straight after the failed call, because a later system call may replace the last
    // error. Errors without a case of their own become EIO.
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        default:
            errno = EIO;
    }
}

// A "wb" stream over a handle, or null (the handle is closed then).
std::FILE* streamOf(HANDLE handle) {
    // On success the descriptor owns the handle, and closing the stream closes both. That is why
    // CloseHandle is used only when this step fails, and _close once a descriptor exists.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

// Locks the whole file (every byte a file can have).
bool lockWhole(HANDLE handle, DWORD flags) {
    // The structure carries the start offset, here 0, and the two MAXDWORD are the low and high
    // halves of the length. A range may reach past the end of the file, so a new, empty file can
    // be locked too.
    OVERLAPPED at = {};
    return LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &at) != 0;
}

}  // namespace

Kind linkKind(const std::string& path) {
    const std::wstring wide = widened(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        setErrno();
        return Kind::Missing;
    }
    // Tested first because a link to a directory also carries the directory attribute and would
    // otherwise be reported as Directory.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::Link;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::Directory;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return Kind::Device;
    return Kind::Regular;
}

bool isRegularFile(const std::string& path) {
    const std::wstring wide = widened(path);
    const DWORD attributes =
        wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool fileIdentity(const std::string& path, uint64_t& device, uint64_t& file) {
    const std::wstring wide = widened(path);
    if (wide.empty()) return false;
    // Access 0 asks for metadata only, so a file that others hold open for reading or writing can
    // still be identified. FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened.
    const HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok) return false;
    device = info.dwVolumeSerialNumber;
    // Joins the two 32-bit halves: high 1 and low 2 give 4294967298. The cast comes before the
    // shift because shifting a 32-bit value by 32 is undefined.
    file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    const std::wstring wide = widened(path);
    // The modes are plain ASCII, so widening them character by character is enough.
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    if (wide.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return _wfopen(wide.c_str(), wideMode.c_str());
}

std::FILE* openExistingStream(const std::string& path) {
    const std::wstring wide = widened(path);
    // OPEN_EXISTING neither creates nor truncates. An empty wide path takes the same failure
    // branch as a refused open.
    const HANDLE handle =
        wide.empty() ? INVALID_HANDLE_VALUE
                     : CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        setErrno();
        return nullptr;
    }
    // A console, a pipe or a device, never a file on a disk.
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        CloseHandle(handle);
        errno = EEXIST;
        return nullptr;
    }
    return streamOf(handle);
}

std::FILE* createLocked(const std::string& path) {
    const std::wstring wide = widened(path);
    // CREATE_NEW never opens an existing name; a link at the name is not followed.
    const HANDLE handle =
        wide.empty() ? INVALID_HANDLE_VALUE
                     : CreateFileW(wide.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        setErrno();
        return nullptr;
    }
    // The lock belongs to this handle and lasts until the stream closes it. It is requested before
    // streamOf, which takes over the handle and closes it on failure.
    lockWhole(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
    std::FILE* file = streamOf(handle);
    // streamOf has closed the handle by now, so the delete can take effect at once.
    if (file == nullptr) DeleteFileW(wide.c_str());
    return file;
}

bool lockedByWriter(const std::string& path) {
    const std::wstring wide = widened(path);
    if (wide.empty()) return false;
    const HANDLE handle = CreateFileW(
        wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Asks for the same range as createLocked. Only a lock violation counts as a writer; another
    // failure gives false. The last error is read before CloseHandle can change it.
    const bool locked = !lockWhole(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY) &&
                        GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(handle);  // releases the lock it may have taken
    return locked;
}

std::FILE* createTemporaryBeside(const std::string& target, char* name, std::size_t size) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    // Only a name that is already taken leads to another try, with a fresh suffix, up to 100
    // times. Another error of the open ends the search at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[7];
        // sizeof includes the terminator, so the 1 is taken off: 62 letters, indices 0 to 61.
        for (int i = 0; i < 6; ++i) suffix[i] = kLetters[entropy() % (sizeof kLetters - 1)];
        suffix[6] = '\0';
        const int n = std::snprintf(name, size, "%s.%s", target.c_str(), suffix);
        if (n < 0 || static_cast<std::size_t>(n) >= size) break;
        const std::wstring wide = widened(name);
        // CREATE_NEW makes the existence check and the creation one step. Sharing deletion lets
        // the file be removed or renamed by name while it is open; write sharing is left out, so a
        // second open for writing fails.
        const HANDLE handle =
            wide.empty()
                ? INVALID_HANDLE_VALUE
                : CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            std::FILE* file = streamOf(handle);
            if (file == nullptr) {
                DeleteFileW(wide.c_str());
                name[0] = '\0';
            }
            return file;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            setErrno();
            name[0] = '\0';
            return nullptr;
        }
    }
    name[0] = '\0';
    errno = EEXIST;
    return nullptr;
}

bool removeFile(const std::string& path) {
    const std::wstring wide = widened(path);
    if (!wide.empty() && DeleteFileW(wide.c_str())) return true;
    setErrno();
    return false;
}

bool renameOver(const std::string& from, const std::string& to) {
    const std::wstring source = widened(from), target = widened(to);
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
    // which would not replace the target in one step.
    if (!source.empty() && !target.empty() &&
        MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    setErrno();
    return false;
}

std::string executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // The call does not tell how much room it needs; a result equal to the buffer size means
        // the path was cut. With a buffer of 260, a path of 300 characters returns 260, the buffer
        // grows to 520, and the next call returns 300.
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::string();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                           nullptr, 0, nullptr, nullptr);
    // A failed measurement gives an empty string, and the second conversion is skipped.
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &narrow[0],
                            length, nullptr, nullptr);
    return narrow;
}

bool standardErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

namespace {

void (*g_onStop)(int) = nullptr;
// Slot 0 counts interrupts, slot 1 the termination events together. The counters are atomic
// because events can arrive on different threads.
std::atomic<int> g_requests[2];

// Runs on a thread of its own that the system starts. TRUE: handled; FALSE passes the event
// to the default handler, which ends the process (the second request of a kind).
BOOL WINAPI onConsoleEvent(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT;
    const bool terminate = event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
                           event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (!interrupt && !terminate) return FALSE;
    // fetch_add returns the count before the addition: the first Ctrl-C sees 0 and goes on, the
    // second sees 1 and is passed on. Ctrl-C followed by Ctrl-Break sees 0 both times, so onStop
    // runs for each.
    if (g_requests[interrupt ? 0 : 1].fetch_add(1) > 0) return FALSE;
    g_onStop(interrupt ? SIGINT : SIGTERM);
    return TRUE;
}

}  // namespace

void installStopHandler(void (*onStop)(int)) {
    // Set before the registration, since an event may call onConsoleEvent, which uses the pointer
    // unchecked, as soon as it is registered.
    g_onStop = onStop;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace sys
}  // namespace plraw_convert

#endif
