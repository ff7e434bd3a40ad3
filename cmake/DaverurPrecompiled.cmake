# Precompiled headers. Most of a build's time goes into parsing the same Qt, standard
# library and GoogleTest headers again for every source file; they are parsed once per
# build instead, into one header for the programs and one for the tests, which every
# target that uses Qt then takes.
#
#   daverur_precompile_everything()   at the end of the top-level CMakeLists.txt
#
# A target whose options do not fit a header made this way still builds: the compiler
# then reads the headers themselves (-Winvalid-pch says so).
option(DAVERUR_PRECOMPILED_HEADERS "Parse the common Qt and test headers once per build" ON)

set(DAVERUR_PCH_HEADERS
    <algorithm> <array> <chrono> <cstdint> <deque> <functional> <map> <memory> <optional>
    <set> <string> <utility> <vector>
    <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDateTime> <QtCore/QDir>
    <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QHash> <QtCore/QJsonArray>
    <QtCore/QJsonDocument> <QtCore/QJsonObject> <QtCore/QList> <QtCore/QObject>
    <QtCore/QRegularExpression> <QtCore/QString> <QtCore/QStringList> <QtCore/QTimer>)

# Whether a target uses Qt: it links Qt or one of our libraries that do.
function(daverur_uses_qt target result)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    set(${result} FALSE PARENT_SCOPE)
    foreach(library IN LISTS libraries)
        if(library MATCHES "^Qt6::" OR (library MATCHES "^daverur_"
                AND NOT library MATCHES "^daverur_(version|descriptors)$"))
            set(${result} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

function(daverur_targets_in directory result)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        daverur_targets_in(${subdirectory} more)
        list(APPEND targets ${more})
    endforeach()
    set(${result} ${targets} PARENT_SCOPE)
endfunction()

function(daverur_precompile_everything)
    if(NOT DAVERUR_PRECOMPILED_HEADERS OR DAVERUR_FUZZ)
        return()
    endif()
    set(source ${CMAKE_BINARY_DIR}/daverur_pch.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers' own source: nothing.\n")
    add_library(daverur_pch OBJECT ${source})
    target_link_libraries(daverur_pch PRIVATE Qt6::Core)
    target_precompile_headers(daverur_pch PRIVATE ${DAVERUR_PCH_HEADERS})
    set_target_properties(daverur_pch PROPERTIES AUTOMOC OFF AUTORCC OFF)
    if(DAVERUR_BUILD_TESTS)
        add_library(daverur_pch_test OBJECT ${source})
        target_link_libraries(daverur_pch_test PRIVATE Qt6::Core GTest::gtest GTest::gmock)
        target_precompile_headers(daverur_pch_test PRIVATE ${DAVERUR_PCH_HEADERS}
            <gtest/gtest.h> <gmock/gmock.h>)
        set_target_properties(daverur_pch_test PROPERTIES AUTOMOC OFF AUTORCC OFF)
    endif()

    daverur_targets_in(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR target MATCHES "^daverur_pch")
            continue()
        endif()
        daverur_uses_qt(${target} uses_qt)
        if(NOT uses_qt)
            continue()
        endif()
        get_target_property(libraries ${target} LINK_LIBRARIES)
        if(DAVERUR_BUILD_TESTS AND "GTest::gtest" IN_LIST libraries)
            target_precompile_headers(${target} REUSE_FROM daverur_pch_test)
        else()
            target_precompile_headers(${target} REUSE_FROM daverur_pch)
        endif()
    endforeach()
endfunction()
