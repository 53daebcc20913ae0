# The core library sees Qt Core and Network only. Qt's include root is on every target's path,
# so <QtGui/QColor> or <QtWidgets/QWidget> would otherwise compile in the core just as well as
# in the windows. konfex_core_guard(target) puts a header in front of every QtWidgets and QtGui
# header, under both names a source may use (<QWidget> and <QtWidgets/QWidget>), that stops the
# compiler with a message naming the header.
set(KONFEX_CORE_GUARD_MESSAGE "the core library includes no QtWidgets or QtGui header")

function(konfex_core_guard_headers out_dirs)
    set(root ${CMAKE_BINARY_DIR}/core-guard)
    set(stamp ${root}/stamp-${Qt6_VERSION})
    if(NOT EXISTS ${stamp})
        file(REMOVE_RECURSE ${root})
        foreach(module Widgets Gui)
            get_target_property(includes Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
            foreach(dir ${includes})
                if(NOT dir MATCHES "/Qt${module}$" OR NOT IS_DIRECTORY ${dir})
                    continue()
                endif()
                file(GLOB headers LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
                foreach(header ${headers})
                    set(text "#error \"${KONFEX_CORE_GUARD_MESSAGE}: Qt${module}/${header}\"\n")
                    file(WRITE ${root}/plain/${header} "${text}")
                    file(WRITE ${root}/qualified/Qt${module}/${header} "${text}")
                endforeach()
            endforeach()
        endforeach()
        file(WRITE ${stamp} "")
    endif()
    set(${out_dirs} ${root}/plain ${root}/qualified PARENT_SCOPE)
endfunction()

function(konfex_core_guard target)
    konfex_core_guard_headers(dirs)
    target_include_directories(${target} BEFORE PRIVATE ${dirs})
endfunction()
