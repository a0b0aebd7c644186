# The platform interface as the unit tests script it, in place of the
# build's own: its object is linked ahead of the platform's library, whose
# members are then never taken. Included by the native tree's tests and the
# Windows tree's.
add_library(minibasic_platform_scripted OBJECT ${CMAKE_CURRENT_LIST_DIR}/scripted_platform.cpp)
target_include_directories(minibasic_platform_scripted PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(minibasic_platform_scripted PUBLIC minibasic_platform)
target_link_libraries(minibasic_platform_scripted PRIVATE minibasic_test_options)
