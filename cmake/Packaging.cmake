# What an installed program reads, and the Debian package made of it.
#
# Installed layout (paths under the prefix, /usr in the package): both programs in bin/; language
# files, help pages and the demo site in share/sitewend, where the programs look for them beside
# <exe>/../share; the desktop entry, its AppStream metainfo and icons where desktops look for
# them; man pages, the bash completion of sitewend-cli and the package's copyright and changelog.
#
# `cpack -G DEB` in a build tree then makes sitewend_<version>-<release>_<arch>.deb from the same
# rules; its dependencies come from the programs' shared libraries (dpkg-shlibdeps).

# Files and folders of the package are 0644 and 0755 whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(sitewend_data_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The AppStream component id: reverse DNS of the project's domain. The desktop entry is installed
# under the same name, as AppStream requires of a desktop application.
set(SITEWEND_APP_ID example.sitewend.Sitewend)

install(FILES ${language_files} DESTINATION share/sitewend PERMISSIONS ${sitewend_data_permissions})
install(DIRECTORY resources/Docs resources/demo-site DESTINATION share/sitewend
        FILE_PERMISSIONS ${sitewend_data_permissions}
        DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# Man pages and the changelog are installed compressed, without a time stamp, so that two builds
# give one package. sitewend_gzip(SOURCE OUTPUT) makes OUTPUT (ending in .gz) from SOURCE.
find_program(SITEWEND_GZIP gzip REQUIRED)
function(sitewend_gzip source output)
    string(REGEX REPLACE "[.]gz$" "" copy ${output})
    get_filename_component(name ${copy} NAME)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
        COMMAND ${SITEWEND_GZIP} -n -9 -f ${copy}
        DEPENDS ${source}
        COMMENT "Compressing ${name}"
        VERBATIM)
endfunction()

set(man_pages sitewend-cli.1)
if(SITEWEND_WINDOW)
    list(APPEND man_pages sitewend.1)
endif()
set(compressed_man_pages)
foreach(man_page ${man_pages})
    sitewend_gzip(${PROJECT_SOURCE_DIR}/resources/man/${man_page}
                  ${CMAKE_BINARY_DIR}/man/${man_page}.gz)
    list(APPEND compressed_man_pages ${CMAKE_BINARY_DIR}/man/${man_page}.gz)
endforeach()
install(FILES ${compressed_man_pages} DESTINATION share/man/man1
        PERMISSIONS ${sitewend_data_permissions})

install(FILES resources/completion/sitewend-cli DESTINATION share/bash-completion/completions
        PERMISSIONS ${sitewend_data_permissions})

if(SITEWEND_WINDOW)
    install(FILES resources/desktop/sitewend.desktop DESTINATION share/applications
            RENAME ${SITEWEND_APP_ID}.desktop PERMISSIONS ${sitewend_data_permissions})
    install(FILES resources/desktop/${SITEWEND_APP_ID}.metainfo.xml DESTINATION share/metainfo
            PERMISSIONS ${sitewend_data_permissions})
    install(FILES resources/icons/sitewend.svg DESTINATION share/icons/hicolor/scalable/apps
            PERMISSIONS ${sitewend_data_permissions})
    install(FILES resources/icons/sitewend-48.png DESTINATION share/icons/hicolor/48x48/apps
            RENAME sitewend.png PERMISSIONS ${sitewend_data_permissions})
    install(FILES resources/icons/sitewend-16.png DESTINATION share/icons/hicolor/16x16/apps
            RENAME sitewend.png PERMISSIONS ${sitewend_data_permissions})
endif()

# The Debian revision of the package; raise it when the package changes and the program does not.
set(SITEWEND_DEBIAN_RELEASE 1)
set(SITEWEND_MAINTAINER "Sitewend developers <team@sitewend.example>")

set(changelog ${CMAKE_BINARY_DIR}/debian/changelog.Debian)
configure_file(cmake/debian/changelog.Debian.in ${changelog}.in @ONLY)
sitewend_gzip(${changelog}.in ${changelog}.gz)
add_custom_target(sitewend_compressed_docs ALL DEPENDS ${compressed_man_pages} ${changelog}.gz)
install(FILES cmake/debian/copyright ${changelog}.gz DESTINATION share/doc/sitewend
        PERMISSIONS ${sitewend_data_permissions})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sitewend)
set(CPACK_PACKAGE_VENDOR "Sitewend developers")
set(CPACK_PACKAGE_CONTACT "${SITEWEND_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search the text of a web site locally, with a page cache")
# Paragraphs are parted by an empty line; CPack wraps no line, so each stays under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Sitewend crawls a web site from a start address down to a chosen depth,
with several downloads at once, keeps every page in a page cache on disk,
tests the text of each page against a query (plain text or a Perl-style
regular expression, in any letter case or as whole words) and lists the
pages that contain it, each hit with words of context. A later search of
the same site can run from the cache alone, without the network.

The package holds the window (sitewend, Qt 6 Widgets) and the command line
(sitewend-cli, with grep-like options and JSON or HTML output), English,
Russian and Ukrainian interfaces, a user guide and a small demo site that
sitewend-cli demo serves and searches on 127.0.0.1.")
# A Debian package installs into /usr whatever prefix the build tree was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SITEWEND_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SITEWEND_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(SITEWEND_WINDOW)
    # Qt's own texts (standard buttons, dialogs) in the interface language.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
