// comserver_<mode>.dll: the smallest COM server there is, for the tests of the
// COM registration. DllRegisterServer creates HKCR\CLSID\<COMSERVER_CLSID>
// with its InprocServer32 key naming this module; DllUnregisterServer removes
// it. The mode (COMSERVER_MODE) makes the variants a registration must cope with:
//   plain             both entries work, in regsvr32 and anywhere else
//   refuses_regsvr32  fails when called by regsvr32, works in any other process
//   failing           both entries report SELFREG_E_CLASS and write nothing
//   crashing          fails in regsvr32; in any other process the entry crashes
#include <windows.h>

#include <cwchar>

#define COMSERVER_PLAIN 0
#define COMSERVER_REFUSES_REGSVR32 1
#define COMSERVER_FAILING 2
#define COMSERVER_CRASHING 3

namespace {

HMODULE g_module = nullptr;

const wchar_t* class_key() { return L"CLSID\\" COMSERVER_CLSID; }

bool called_by_regsvr32() {
  wchar_t host[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, host, MAX_PATH);
  const wchar_t* name = std::wcsrchr(host, L'\\');
  return _wcsicmp(name ? name + 1 : host, L"regsvr32.exe") == 0;
}

// The variants that differ from a working server: E_FAIL and friends, or a crash.
bool refuse(HRESULT& result) {
  const int mode = COMSERVER_MODE;
  if (mode == COMSERVER_FAILING) {
    result = HRESULT(0x80040201);  // SELFREG_E_CLASS
    return true;
  }
  if ((mode == COMSERVER_REFUSES_REGSVR32 || mode == COMSERVER_CRASHING) && called_by_regsvr32()) {
    result = E_FAIL;
    return true;
  }
  if (mode == COMSERVER_CRASHING) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  return false;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
  HRESULT refused = S_OK;
  if (refuse(refused)) return refused;
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(g_module, path, MAX_PATH);
  HKEY key = nullptr;
  const wchar_t* inproc_name = L"\\InprocServer32";
  wchar_t inproc[128] = {};
  std::swprintf(inproc, 128, L"%ls%ls", class_key(), inproc_name);
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, inproc, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return HRESULT(0x80040201);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), DWORD((std::wcslen(path) + 1) * 2));
  RegCloseKey(key);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
  HRESULT refused = S_OK;
  if (refuse(refused)) return refused;
  const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, class_key());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT(0x80040201);
}
