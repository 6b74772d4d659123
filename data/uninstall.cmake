# Undoes the last `cmake --install` of a build tree: removes each file and link that its
# install_manifest.txt lists (under $DESTDIR, which must be the one the install had), then
# those of the game's own directories that this leaves empty. Nothing else is touched, so shared
# directories such as share/icons/hicolor stay even when they are empty.
#   [DESTDIR=<root>] cmake --build <build> --target uninstall
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} does not exist (run cmake --install first)")
endif()

# The game's own directories under the prefix, each with everything below it.
set(own_dirs libexec/lepetaika share/games/lepetaika share/doc/lepetaika)

file(STRINGS "${MANIFEST}" installed)
set(emptied)
foreach(path IN LISTS installed)
    set(path "$ENV{DESTDIR}${path}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
        message(STATUS "Removing ${path}")
        file(REMOVE "${path}")
    endif()
    foreach(dir IN LISTS own_dirs)
        string(FIND "${path}" "/${dir}/" at)
        if(at GREATER_EQUAL 0)
            string(SUBSTRING "${path}" 0 ${at} root)
            list(APPEND emptied "${root}/${dir}")
        endif()
    endforeach()
endforeach()

list(REMOVE_DUPLICATES emptied)
foreach(dir IN LISTS emptied)
    if(NOT IS_DIRECTORY "${dir}")
        continue()
    endif()
    # Deepest first, so that a directory whose children were all emptied goes too.
    file(GLOB_RECURSE below LIST_DIRECTORIES true "${dir}/*")
    list(APPEND below "${dir}")
    list(SORT below ORDER DESCENDING)
    foreach(entry IN LISTS below)
        if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
            file(GLOB children "${entry}/*" "${entry}/.*")
            if(NOT children)
                message(STATUS "Removing ${entry}/")
                file(REMOVE_RECURSE "${entry}")
            endif()
        endif()
    endforeach()
endforeach()
