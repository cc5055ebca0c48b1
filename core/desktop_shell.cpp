/*
 * Asks the desktop's shell process, over COM, to open a program. A chain of interface queries
 * leads from the list of shell windows to the desktop's folder view and on to its application
 * object, whose ShellExecute then receives the texts as BSTRs. If a link of the chain fails, the
 * caller gets ERROR_NOT_SUPPORTED and nothing has been started.
 */
#include "core/desktop_shell.h"

#include <windows.h>
// After windows.h, which they need.
#include <exdisp.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "core/com_ptr.h"

namespace cavalon {
namespace {

// The Shell.Application object of the desktop's own shell process.
bool desktop_shell_dispatch(ComPtr<IShellDispatch2>& shell) {
  ComPtr<IShellWindows> windows;
  if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                              reinterpret_cast<void**>(windows.put()))))
    return false;
  // Both VARIANTs stay VT_EMPTY: SWC_DESKTOP picks the window by its class, not by a location.
  VARIANT location;
  VariantInit(&location);
  VARIANT empty;
  VariantInit(&empty);
  long window = 0;
  ComPtr<IDispatch> desktop;
  // FindWindowSW reports "not found" as S_FALSE, which FAILED would let through, so only S_OK
  // counts.
  if (windows->FindWindowSW(&location, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.put()) != S_OK ||
      !desktop)
    return false;
  ComPtr<IServiceProvider> provider;
  if (FAILED(desktop.query(IID_IServiceProvider, provider))) return false;
  ComPtr<IShellBrowser> browser;
  if (FAILED(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void**>(browser.put()))))
    return false;
  ComPtr<IShellView> view;
  if (FAILED(browser->QueryActiveShellView(view.put())) || !view) return false;
  ComPtr<IDispatch> background;
  if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(background.put()))))
    return false;
  ComPtr<IShellFolderViewDual> folder_view;
  if (FAILED(background.query(IID_IShellFolderViewDual, folder_view))) return false;
  ComPtr<IDispatch> application;
  if (FAILED(folder_view->get_Application(application.put())) || !application) return false;
  return SUCCEEDED(application.query(IID_IShellDispatch2, shell));
}

// A BSTR that frees itself.
class OwnedBstr {
 public:
  // Null becomes an empty string, so arguments and folder may be null.
  explicit OwnedBstr(const wchar_t* text) : value_(SysAllocString(text ? text : L"")) {}
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  ~OwnedBstr() { SysFreeString(value_); }
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

// The VARIANT only borrows the BSTR: text must outlive it, and VariantClear on it would free the
// string a second time.
VARIANT text_variant(const OwnedBstr& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text.get();
  return v;
}

}  // namespace

bool shell_execute_as_desktop_user(const wchar_t* program, const wchar_t* arguments, const wchar_t* folder) {
  // Declared before shell, so it is destroyed after the COM pointer.
  ComApartment com;
  ComPtr<IShellDispatch2> shell;
  if (!desktop_shell_dispatch(shell)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  const OwnedBstr file(program), parameters(arguments), directory(folder), operation(L"open");
  VARIANT show;
  VariantInit(&show);
  show.vt = VT_I4;
  show.lVal = SW_SHOWNORMAL;
  const HRESULT result =
      shell->ShellExecute(file.get(), text_variant(parameters), text_variant(directory), text_variant(operation), show);
  if (FAILED(result)) {
    // A Win32 error wrapped in an HRESULT is unwrapped: 0x80070002 becomes 2,
    // ERROR_FILE_NOT_FOUND. Any other HRESULT is stored whole.
    SetLastError(HRESULT_FACILITY(result) == FACILITY_WIN32 ? DWORD(HRESULT_CODE(result)) : DWORD(result));
    return false;
  }
  return true;
}

}  // namespace cavalon
