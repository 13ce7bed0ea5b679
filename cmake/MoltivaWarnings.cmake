# The compiler warnings every target of this project builds with, in MOLTIVA_WARNINGS for
# target_compile_options; with WARNINGS_AS_ERRORS on, any warning fails the build.
option(WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
if(MSVC)
  set(MOLTIVA_WARNINGS /W4 /permissive-)
  if(WARNINGS_AS_ERRORS)
    list(APPEND MOLTIVA_WARNINGS /WX)
  endif()
else()
  set(MOLTIVA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
      -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
  if(WARNINGS_AS_ERRORS)
    list(APPEND MOLTIVA_WARNINGS -Werror)
  endif()
endif()
