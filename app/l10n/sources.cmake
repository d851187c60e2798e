# The text catalogue: every table under tables/ compiled into the typed AppLocalizations. The generator
# refuses tables with a missing language or mismatched placeholders, which fails the build.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB VL_L10N_TABLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tables/*.tsv)
list(SORT VL_L10N_TABLES)
set(VL_L10N_OUT ${CMAKE_BINARY_DIR}/app/l10n)
set(VL_L10N_OUTPUTS ${VL_L10N_OUT}/app_localizations.h)
foreach(lang en ja ko zh)
  list(APPEND VL_L10N_OUTPUTS ${VL_L10N_OUT}/app_localizations_${lang}.cpp)
endforeach()
add_custom_command(
  OUTPUT ${VL_L10N_OUTPUTS}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/kit/l10n/gen_catalogue.py
    --languages en,ja,ko,zh --class-name AppLocalizations --namespace vl
    --header app/l10n/app_localizations.h --out-dir ${VL_L10N_OUT} ${VL_L10N_TABLES}
  DEPENDS ${VL_L10N_TABLES} ${CMAKE_SOURCE_DIR}/kit/l10n/gen_catalogue.py
  COMMENT "Compiling the text catalogue"
  VERBATIM)
set_source_files_properties(${VL_L10N_OUTPUTS} PROPERTIES GENERATED TRUE SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
target_sources(vl_app_core PRIVATE ${VL_L10N_OUTPUTS})
target_link_libraries(vl_app_core PUBLIC vl_kit_l10n vl_kit_theme vl_kit_prefs vl_kit_async vl_kit_state Qt6::DBus)
