# The platform interface as the unit tests script it, in place of the
# build's own: included by the native tree's tests and the Windows tree's.
add_library(minibasic_platform_scripted STATIC ${CMAKE_CURRENT_LIST_DIR}/scripted_platform.cpp)
target_include_directories(minibasic_platform_scripted PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(minibasic_platform_scripted PUBLIC minibasic_platform)
target_link_libraries(minibasic_platform_scripted PRIVATE minibasic_test_options)
minibasic_is_platform(minibasic_platform_scripted)
