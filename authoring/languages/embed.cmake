# Turns the language files (authoring/languages/*.toml) into one C++ source
# that holds each file's text, so the builder carries its translations with
# it and reads them with the same TOML reader as a project.
# Run as: cmake -DOUTPUT=<file.cpp> -DSOURCES=<a.toml;b.toml> -P embed.cmake
set(body "")
set(count 0)
foreach(source IN LISTS SOURCES)
  file(READ "${source}" text)
  string(FIND "${text}" ")cavalon_language\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${source} contains the raw-string end marker")
  endif()
  get_filename_component(name "${source}" NAME)
  string(APPEND body "    {\"${name}\", R\"cavalon_language(${text})cavalon_language\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  set(body "    {\"\", \"\"},\n")  # an array needs an element; first(0) leaves it out
endif()
set(content "// Made from authoring/languages/*.toml by authoring/languages/embed.cmake; edit those files.
#include \"authoring/built_in_language_files.h\"

namespace cavalon::authoring {

namespace {
constexpr LanguageFile kFiles[] = {
${body}};
}  // namespace

std::span<const LanguageFile> language_files() { return std::span(kFiles).first(${count}); }

}  // namespace cavalon::authoring
")
# Rewritten only when changed, so an unchanged set does not rebuild the builder.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
