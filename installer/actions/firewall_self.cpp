#include "installer/actions/firewall_self.h"

#include <windows.h>
#include <initguid.h>
#include <netfw.h>
#include <oleauto.h>

#include "core/string.h"

namespace cavalon {
namespace {

// The COM objects of the firewall, released in reverse order.
template <typename T>
class ComPtr {
 public:
  ~ComPtr() {
    if (p_) p_->Release();
  }
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

class Bstr {
 public:
  explicit Bstr(const wchar_t* text) : value_(SysAllocString(text)) {}
  ~Bstr() { SysFreeString(value_); }
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

String own_path() {
  String path;
  path.set_wide_length(32768);
  path.set_wide_length(int32_t(GetModuleFileNameW(nullptr, path.wide_data(), 32768)));
  return path;
}

bool authorised_applications(ComPtr<INetFwAuthorizedApplications>& out) {
  ComPtr<INetFwMgr> manager;
  if (FAILED(CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                              reinterpret_cast<void**>(manager.put()))))
    return false;
  ComPtr<INetFwPolicy> policy;
  if (FAILED(manager->get_LocalPolicy(policy.put())) || !policy) return false;
  ComPtr<INetFwProfile> profile;
  if (FAILED(policy->get_CurrentProfile(profile.put())) || !profile) return false;
  return SUCCEEDED(profile->get_AuthorizedApplications(out.put())) && out;
}

bool g_added = false;

}  // namespace

bool authorise_own_executable_in_firewall() {
  ComPtr<INetFwAuthorizedApplications> applications;
  if (!authorised_applications(applications)) return false;
  ComPtr<INetFwAuthorizedApplication> application;
  if (FAILED(CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                              IID_INetFwAuthorizedApplication, reinterpret_cast<void**>(application.put()))))
    return false;
  const Bstr name(L"Cavalon Setup Installer");
  const Bstr image(own_path().wide());
  if (FAILED(application->put_Name(name.get())) || FAILED(application->put_ProcessImageFileName(image.get())) ||
      FAILED(application->put_Enabled(VARIANT_TRUE)))
    return false;
  g_added = SUCCEEDED(applications->Add(application.get()));
  return g_added;
}

void remove_own_firewall_entry() {
  if (!g_added) return;
  g_added = false;
  ComPtr<INetFwAuthorizedApplications> applications;
  if (!authorised_applications(applications)) return;
  const Bstr image(own_path().wide());
  applications->Remove(image.get());
}

}  // namespace cavalon
