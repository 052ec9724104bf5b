# Groups sources into unity batches: one generated translation unit includes several sources, so GoogleTest, the
# standard library and the project's headers are parsed, instantiated and compiled once per batch instead of once
# per file (about half the compile time of the test executable, and of each library at either tree's optimisation).
#
# The sources keep their file-local names (anonymous namespaces, static helpers) short and alike: `STEP`,
# `Bytes`, fixtures of the same name. Inside one batch they would meet, as a redefinition that fails the build or,
# worse, as two helpers of one name that become one overload set and let a call reach the other file's helper. So
# a source never joins a batch that already declares one of its names. The names are read from the lines that
# start in the first column, where the style puts everything at namespace scope: the declared identifier of each
# declaration, and each macro. The reading errs on the side of too many names (raw string lines count too), which
# only makes batches smaller. A `using namespace` reaches every later source of a batch, so the sources of one
# batch open the same namespaces. What the reading cannot see is listed apart in Tests/CMakeLists.txt, and a library
# source that defines a header's implementation macro (`STB_..._IMPLEMENTATION`) compiles alone.
#
# The generated files include the sources by their path below an include root of the target (Tests/, Src/,
# Tools/), so their text is the same in every clone and the compiler cache serves any clone.

# Sets <out_declared> to the identifiers declared at file scope in <source>, <out_used> to those brought in by a
# using-declaration (`using Other::Name;`), which may repeat across files without clashing, and <out_directives> to
# the namespaces of its using-directives.
function(varnhold_file_scope_names source out_declared out_used out_directives)
    # Lines that start a declaration or a macro.
    file(STRINGS "${source}" lines REGEX "^([A-Za-z_]|#[ \t]*define)")
    set(declared "")
    set(used "")
    set(directives "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
            list(APPEND declared "${CMAKE_MATCH_1}")
            continue()
        endif()
        if(line MATCHES "^using[ \t]+namespace[ \t]+([A-Za-z0-9_:]+)")
            list(APPEND directives "${CMAKE_MATCH_1}")
            continue()
        endif()
        if(line MATCHES "^using[ \t]+[A-Za-z0-9_:]*::([A-Za-z_][A-Za-z0-9_]*)[ \t]*;")
            list(APPEND used "${CMAKE_MATCH_1}")
            continue()
        endif()
        if(line MATCHES "^(namespace|template|public:|protected:|private:|extern|TEST|TYPED_TEST|INSTANTIATE_TEST_SUITE_P)")
            continue()
        endif()
        # The declared name is the last identifier before the parameters, the initialiser, the body or the bases.
        string(REGEX REPLACE "[[({=;].*" "" head "${line}")
        string(REGEX REPLACE "[ \t]:([^:].*)?$" "" head "${head}")
        string(STRIP "${head}" head)
        string(REGEX REPLACE "[ \t]+final$" "" head "${head}")
        # A qualified name (`Class::Method`, `Space::value`) defines what a header declares, which two sources
        # cannot both define; only unqualified names are the file's own.
        if(head MATCHES "::[ \t]*~?[A-Za-z_][A-Za-z0-9_]*$")
            continue()
        endif()
        if(head MATCHES "([A-Za-z_][A-Za-z0-9_]*)$")
            list(APPEND declared "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES declared)
    list(REMOVE_DUPLICATES used)
    list(REMOVE_DUPLICATES directives)
    list(SORT directives)
    set(${out_declared} "${declared}" PARENT_SCOPE)
    set(${out_used} "${used}" PARENT_SCOPE)
    set(${out_directives} "${directives}" PARENT_SCOPE)
endfunction()

# True in <out> when any of <names> is in <list>.
function(varnhold_lists_meet out names list)
    foreach(name IN LISTS names)
        if(name IN_LIST list)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

# Writes <file> only when its text changes, so a configure run does not rebuild unchanged batches.
function(varnhold_write_if_changed file text)
    if(EXISTS "${file}")
        file(READ "${file}" old)
        if(old STREQUAL text)
            return()
        endif()
    endif()
    file(WRITE "${file}" "${text}")
endfunction()

# Opens batch number batch_count of the current area in the calling scope.
macro(varnhold_open_batch)
    set(batch_${batch_count}_area "${area}")
    set(batch_${batch_count}_files "")
    set(batch_${batch_count}_declared "")
    set(batch_${batch_count}_used "")
    set(batch_${batch_count}_directives "")
    set(batch_${batch_count}_bytes 0)
    math(EXPR batch_count "${batch_count} + 1")
endmacro()

# Sets <out_sources> to the batches made of <sources> (absolute paths below <root>), written into <batch_dir>, plus
# the sources in <apart> (paths below <root>), which compile alone. The sources of one top folder below <root>
# (Game, libs, Platform, ...) share batches of at most <batch_size>: in path order each joins the batch with the
# fewest bytes among those with room that declare none of its names, or opens a new one when none fits, so the
# batches stay even in size and a name that many sources declare (`STEP`) spreads them over as many batches.
function(varnhold_unity_batches out_sources root batch_dir batch_size apart sources)
    list(SORT sources)
    set(result "")
    set(area "")
    set(batch_count 0)
    set(area_first 0)
    foreach(source IN LISTS sources)
        file(RELATIVE_PATH relative "${root}" "${source}")
        if(relative IN_LIST apart)
            list(APPEND result "${source}")
            continue()
        endif()
        string(REGEX MATCH "^[^/]+/" source_area "${relative}")
        if(NOT source_area STREQUAL area)
            set(area "${source_area}")
            set(area_first ${batch_count})
            # The first batches of a folder: as many as its size asks for at the least.
            set(area_count 0)
            foreach(other IN LISTS sources)
                if(other MATCHES "^${root}/${area}")
                    math(EXPR area_count "${area_count} + 1")
                endif()
            endforeach()
            math(EXPR opened "(${area_count} + ${batch_size} - 1) / ${batch_size}")
            foreach(k RANGE 1 ${opened})
                varnhold_open_batch()
            endforeach()
        endif()
        varnhold_file_scope_names("${source}" declared used directives)
        file(SIZE "${source}" bytes)

        set(chosen -1)
        math(EXPR last "${batch_count} - 1")
        foreach(i RANGE ${area_first} ${last})
            list(LENGTH batch_${i}_files size)
            if(size GREATER_EQUAL batch_size OR (chosen GREATER_EQUAL 0 AND batch_${i}_bytes GREATER_EQUAL least))
                continue()
            endif()
            varnhold_lists_meet(meets "${declared}" "${batch_${i}_declared};${batch_${i}_used}")
            if(NOT meets)
                varnhold_lists_meet(meets "${used}" "${batch_${i}_declared}")
            endif()
            # A using-directive reaches every later source of the batch, where the namespace it opens can meet
            # another source's names or another namespace; so a batch holds sources that open the same namespaces.
            if(NOT meets AND size GREATER 0 AND NOT directives STREQUAL batch_${i}_directives)
                set(meets TRUE)
            endif()
            if(NOT meets)
                set(chosen ${i})
                set(least ${batch_${i}_bytes})
            endif()
        endforeach()
        if(chosen EQUAL -1)
            set(chosen ${batch_count})
            varnhold_open_batch()
        endif()
        list(APPEND batch_${chosen}_files "${relative}")
        list(APPEND batch_${chosen}_declared ${declared})
        list(APPEND batch_${chosen}_used ${used})
        set(batch_${chosen}_directives "${directives}")
        math(EXPR batch_${chosen}_bytes "${batch_${chosen}_bytes} + ${bytes}")
    endforeach()

    # Named by top folder and place within it, so a source added to one folder renames no batch of another.
    set(area "")
    math(EXPR last "${batch_count} - 1")
    foreach(i RANGE ${last})
        if(NOT batch_${i}_area STREQUAL area)
            set(area "${batch_${i}_area}")
            set(place 0)
        endif()
        if(batch_${i}_files STREQUAL "")
            continue()
        endif()
        set(text "// Generated by Tests/UnityBatches.cmake: these test sources compile as one translation unit.\n")
        foreach(file IN LISTS batch_${i}_files)
            string(APPEND text "#include \"${file}\"\n")
        endforeach()
        string(REGEX REPLACE "/$" "" name "${area}")
        set(batch_file "${batch_dir}/${name}_${place}.cpp")
        math(EXPR place "${place} + 1")
        varnhold_write_if_changed("${batch_file}" "${text}")
        list(APPEND result "${batch_file}")
    endforeach()
    set(${out_sources} "${result}" PARENT_SCOPE)
endfunction()

# Compiles the sources of the library <target> in unity batches of at most <batch_size>, included by their path below
# <root>, an include root of the target; the sources in VARNHOLD_UNITY_LIBRARY_APART (paths below <root>) and those
# that define a header's implementation macro compile alone. Called at the end of the library's folder (see varnhold_add_library), when
# its sources are complete.
function(varnhold_unity_library target root batch_size)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(units "")
    set(kept "")
    set(apart ${VARNHOLD_UNITY_LIBRARY_APART})
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE)
        if(NOT source MATCHES "\\.cpp$")
            list(APPEND kept "${source}")
            continue()
        endif()
        list(APPEND units "${source}")
        file(STRINGS "${source}" implementation REGEX "^#[ \t]*define[ \t]+[A-Z0-9_]+_IMPLEMENTATION")
        if(implementation)
            file(RELATIVE_PATH relative "${root}" "${source}")
            list(APPEND apart "${relative}")
        endif()
    endforeach()
    varnhold_unity_batches(batched "${root}" "${binary_dir}/Unity" ${batch_size} "${apart}" "${units}")
    set_property(TARGET ${target} PROPERTY SOURCES ${batched} ${kept})
    # An edit may add a file-local name, so every source re-runs the grouping when it changes.
    set_property(DIRECTORY "${source_dir}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${units})
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
