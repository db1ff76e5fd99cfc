/*
 * Loads each desktop library from the system directory on first use and looks up, by name, every
 * function its table holds. An accessor hands out its table only when the library and every
 * function in it were found, so a caller never meets a table with missing entries. Each accessor
 * keeps one table and one outcome in function-local statics, so the lookup runs once per process
 * and every later call gives the same answer.
 */
#include "DesktopLibraries.h"

namespace {

HMODULE loadSystemLibrary(const wchar_t* name) {
  // Only System32 is searched, not the application's directory or the PATH.
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Through the generic function pointer type, which converts to and from every other one.
template <typename Function>
bool bind(HMODULE module, const char* name, Function& slot) {
  const FARPROC found = GetProcAddress(module, name);
  // A function that cannot be found leaves a null slot and returns false.
  slot = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
  return found != nullptr;
}

// Stringizes the member's name, so each slot is looked up under its own name; it needs a local
// named `module` in scope.
#define BIND(table, function) bind(module, #function, (table).function)

bool bindUser32(User32& table) {
  HMODULE module = loadSystemLibrary(L"user32.dll");
  // The `&&` chain stops at the first function not found and leaves the later slots unset; the
  // table is then never handed out.
  return module != nullptr && BIND(table, GetDC) && BIND(table, ReleaseDC) && BIND(table, LoadCursorA) &&
         BIND(table, RegisterClassA) && BIND(table, DefWindowProcA) && BIND(table, CreateWindowExA) &&
         BIND(table, MonitorFromPoint) && BIND(table, GetMonitorInfoA) && BIND(table, UpdateLayeredWindow) &&
         BIND(table, IsWindow) && BIND(table, DestroyWindow) && BIND(table, MsgWaitForMultipleObjectsEx) &&
         BIND(table, PeekMessageA) && BIND(table, TranslateMessage) && BIND(table, DispatchMessageA) &&
         BIND(table, GetProcessWindowStation) && BIND(table, GetUserObjectInformationW) && BIND(table, SetTimer) &&
         BIND(table, KillTimer) && BIND(table, PostQuitMessage) && BIND(table, PeekMessageW) &&
         BIND(table, MessageBoxW);
}

bool bindGdi32(Gdi32& table) {
  HMODULE module = loadSystemLibrary(L"gdi32.dll");
  return module != nullptr && BIND(table, CreateDIBSection) && BIND(table, GetObjectA) &&
         BIND(table, CreateCompatibleDC) && BIND(table, SelectObject) && BIND(table, DeleteDC) &&
         BIND(table, DeleteObject);
}

bool bindOle32(Ole32& table) {
  HMODULE module = loadSystemLibrary(L"ole32.dll");
  return module != nullptr && BIND(table, CoInitialize) && BIND(table, CreateStreamOnHGlobal) &&
         BIND(table, CoCreateInstance);
}

bool bindWindowsCodecs(WindowsCodecs& table) {
  HMODULE module = loadSystemLibrary(L"windowscodecs.dll");
  return module != nullptr && BIND(table, WICConvertBitmapSource);
}

bool bindAdvapi32(Advapi32& table) {
  HMODULE module = loadSystemLibrary(L"advapi32.dll");
  return module != nullptr && BIND(table, OpenProcessToken) && BIND(table, GetTokenInformation) &&
         BIND(table, GetSecurityInfo) && BIND(table, EqualSid) && BIND(table, IsWellKnownSid);
}

#undef BIND

}  // namespace

// Each table is filled once, by the first caller; the initialisation of a local static waits for
// a second thread that comes meanwhile.
template <typename Table, bool (*bindTable)(Table&)>
const Table* boundTable() {
  static Table table;
  // A failed binding is remembered too: later calls do not load the library again and also get
  // null.
  static const bool bound = bindTable(table);
  return bound ? &table : nullptr;
}

const User32* user32() { return boundTable<User32, bindUser32>(); }
const Gdi32* gdi32() { return boundTable<Gdi32, bindGdi32>(); }
const Ole32* ole32() { return boundTable<Ole32, bindOle32>(); }
const WindowsCodecs* windowsCodecs() { return boundTable<WindowsCodecs, bindWindowsCodecs>(); }
const Advapi32* advapi32() { return boundTable<Advapi32, bindAdvapi32>(); }
