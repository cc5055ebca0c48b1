#include "installer/actions/associations.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "core/crash_guard.h"
#include "core/paths.h"
#include "core/registry.h"
#include "format/product_flags.h"
#include "installer/actions/registry_change_notes.h"
#include "installer/support/install_log.h"

namespace cavalon {
namespace {

// The records' 8-bit texts are in the configuration's code page.
constexpr int kAssociationCodePage = 1252;

String wide_of(const String& narrow) {
  String wide;
  (void)to_utf16(narrow.bytes(), narrow.length(), wide, kAssociationCodePage);
  return wide;
}

String narrow_of(const String& wide) {
  String narrow;
  (void)from_utf16(wide.wide(), wide.wide_length(), narrow, kAssociationCodePage, "?");
  return narrow;
}

bool is_chosen_language(const InstallationSettings& settings, const String& language) {
  if (language.empty()) return true;
  const int32_t current = settings.currentLanguage;
  if (current < 0 || size_t(current) >= settings.languageNames.size()) return false;
  return settings.languageNames[size_t(current)].compare_nocase(wide_of(language).wide()) == 0;
}

// The keys of one association, each saved for the rollback before it
// changes, and their default values replaced with a backup of the old text.
class AssociationWriter {
 public:
  AssociationWriter(InstallationRun& run, RegistryChangeNotes& notes)
      : run_(run),
        notes_(notes),
        view_(run.settings.bitness == 1 ? kRegistryView64 : 0),
        backupName_(association_backup_name(run.settings.productName)) {}

  void write(const FileAssociation& a) {
    if (a.extension.empty() || !is_chosen_language(run_.settings, a.language)) return;
    String extension = a.extension;
    if (!extension.starts_with(".")) extension.insert(0, ".");
    String type_name = wide_of(a.fileTypeName);
    const bool bang = type_name.starts_with(L"!");
    bool keep_existing = type_name.empty() || bang;
    String command = wide_of(a.command);
    run_.expand(command);
    const String wide_extension = wide_of(extension);
    int written = 0;

    RegistryKey extension_key;
    const bool open = open_key(extension_key, wide_extension, a.fileTypeName.empty());
    if (open) {
      if (keep_existing) {
        const String existing = extension_key.read_text(L"");
        if (!existing.is_blank_w()) {
          type_name = existing;
        } else if (!bang) {
          log_format("Association failed/no label:  \"%s\".\r\n\r\n", extension.bytes());
          return;
        } else {
          type_name.erase_w(0, 1);
          keep_existing = false;
        }
      }
      if (!keep_existing && a.associationType != kOpenWithOnly) {
        if (replace_default(extension_key, type_name)) written = 1;
      }
      if (!type_name.empty() && (a.associationType == kOpenWithOnly || a.verb.equals("open"))) {
        RegistryKey open_with;
        if (open_key_below(open_with, wide_extension, L"OpenWithProgids"))
          (void)open_with.write_text(type_name.wide(), L"");
        log_format_wide(L"%ls Open With %ls\r\n", wide_extension.wide(), command.wide());
      }
    } else if (keep_existing) {
      log_format("Association failed/key inaccessible:  \"%s\".\r\n\r\n", extension.bytes());
      return;
    }
    // An open-with association of a "!" name for an extension without a
    // type names the type without its mark.
    if (type_name.starts_with(L"!")) type_name.erase_w(0, 1);
    // Without a type name every key below would be a key of the classes' root itself.
    if (type_name.is_blank_w()) {
      log_format("Association failed/no label:  \"%s\".\r\n\r\n", extension.bytes());
      return;
    }

    String icon;
    if (!a.icon.empty()) {
      icon = a.icon;
      run_.expand(icon);
      (void)path::resolve_relative(icon, run_.state.installPath.wide());
    }
    const bool command_written = write_type(a, type_name, keep_existing, icon, command);
    if (command_written) ++written;

    FileAssociation record;
    record.associationType = a.associationType;
    record.extension = extension;
    record.fileTypeName = narrow_of(type_name);
    record.verb = a.verb;
    record.icon = icon;
    run_.journal.record(JournalRecord::file_association(record));

    if (!command_written)
      run_.state.ErrorReport.append_format("Failed to associate file type:  \"%s\".\r\n\r\n", extension.bytes());
    if (written == 2) log_format_wide(L"Associated %ls with %ls\r\n", wide_extension.wide(), command.wide());
  }

 private:
  static constexpr uint32_t kDefaultVerb = 1;
  static constexpr uint32_t kOpenWithOnly = 2;

  // The file type's key: description, icon, verb and command. True when the
  // command was written.
  bool write_type(const FileAssociation& a, const String& type_name, bool keep_existing, const String& icon,
                  const String& command) {
    RegistryKey type_key;
    if (!open_key(type_key, type_name, false)) return false;
    const String description = wide_of(a.description);
    if (!keep_existing && !description.is_blank_w()) (void)replace_default(type_key, description);
    if (!icon.empty()) {
      RegistryKey icon_key;
      if (open_key_below(icon_key, type_name, L"DefaultIcon")) (void)replace_default(icon_key, icon);
    }
    const String verb = wide_of(a.verb);
    // An empty verb would make "shell" itself the verb's key.
    if (verb.is_blank_w()) return false;
    const String shell = String(type_name).append(L"\\shell");
    RegistryKey shell_key;
    if (!open_key(shell_key, shell, false)) return false;
    if (a.associationType == kDefaultVerb) (void)replace_default(shell_key, verb);
    const String verb_path = String(shell).append(L"\\").append(verb.wide());
    RegistryKey verb_key;
    if (!open_key(verb_key, verb_path, false)) return false;
    (void)verb_key.write_text(L"", wide_of(a.verbLabel).wide());
    RegistryKey command_key;
    if (!open_key_below(command_key, verb_path, L"command")) return false;
    return replace_default(command_key, command);
  }

  bool open_key(RegistryKey& key, const String& path, bool open_only) {
    if (!open_only) (void)notes_.before_change(HKEY_CLASSES_ROOT, path);
    if (open_only) {
      if (key.open(HKEY_CLASSES_ROOT, path.wide(), RegistryOpenFlags::OpenOnly, kRegistryReadWrite | view_) == 0)
        return false;
      (void)notes_.before_change(HKEY_CLASSES_ROOT, path);
      return true;
    }
    return key.open(HKEY_CLASSES_ROOT, path.wide(), 0, kRegistryReadWrite | view_) != 0;
  }

  bool open_key_below(RegistryKey& key, const String& parent, const wchar_t* subkey) {
    return open_key(key, String(parent).append(L"\\").append(subkey), false);
  }

  // The old text, when it is not blank and not the new one, goes under the
  // backup name first. A backup already there is the text from before the
  // product's first installation: a reinstallation keeps it.
  bool replace_default(RegistryKey& key, const String& text) {
    const String old = key.read_text(L"");
    if (!old.is_blank_w() && !old.equals(text.wide()))
      (void)key.write_text(backupName_.wide(), old.wide(), RegistryValueFlags::KeepExisting);
    return key.write_text(L"", text.wide());
  }

  InstallationRun& run_;
  RegistryChangeNotes& notes_;
  REGSAM view_;
  String backupName_;
};

}  // namespace

void register_file_associations(InstallationRun& run) {
  const std::vector<FileAssociation>& associations = run.settings.fileAssociations;
  if (associations.empty()) return;
  if (run.state.destinationRemovable && run.has2(flags::kNoAssociationsOnRemovable)) return;
  RegistryChangeNotes notes(run.rollback, run.settings.bitness == 1 ? kRegistryView64 : 0);
  AssociationWriter writer(run, notes);
  // The shell's and the registry's code may call into extensions that are
  // not ours. After a crash the step's open keys stay open: the process ends
  // soon after.
  const CrashGuardResult guarded = run_guarded([&] {
    for (const FileAssociation& association : associations) writer.write(association);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  });
  if (guarded.crashed) run.state.ErrorReport.append("Crashed while installing associations.\r\n");
}

}  // namespace cavalon
