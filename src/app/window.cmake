# The tester window, the About box, start-up and the failure handler.
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/serial.h ${CMAKE_CURRENT_LIST_DIR}/serial.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serial.ui
    ${CMAKE_CURRENT_LIST_DIR}/serial_look.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serial_fill.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serial_fields.cpp
    ${CMAKE_CURRENT_LIST_DIR}/close_command.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/about_box.h ${CMAKE_CURRENT_LIST_DIR}/about_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/about_box.ui
    ${CMAKE_CURRENT_LIST_DIR}/tester_application.h ${CMAKE_CURRENT_LIST_DIR}/tester_application.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup.h ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/command_line.h ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
)
set_target_properties(app PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_LIST_DIR})
# Each window picture has a twice-sized @2x version beside it, which Qt takes on a screen
# scaled by 2; the icon's PNGs are the window icon when the theme has none.
set(tester_pictures banner read write write_two about close close_large)
list(TRANSFORM tester_pictures APPEND .png OUTPUT_VARIABLE tester_pictures_1x)
list(TRANSFORM tester_pictures APPEND @2x.png OUTPUT_VARIABLE tester_pictures_2x)
list(TRANSFORM tester_pictures_1x PREPEND ${CMAKE_CURRENT_LIST_DIR}/resources/)
list(TRANSFORM tester_pictures_2x PREPEND ${CMAKE_CURRENT_LIST_DIR}/resources/)
qt_add_resources(app tester_resources
    PREFIX /tester
    BASE ${CMAKE_CURRENT_LIST_DIR}/resources
    FILES ${tester_pictures_1x} ${tester_pictures_2x}
        ${CMAKE_CURRENT_LIST_DIR}/resources/icon-48.png
        ${CMAKE_CURRENT_LIST_DIR}/resources/icon-128.png
)

# Draws the pictures above; run by hand after changing one (see resources/make_artwork.cpp).
qt_add_executable(make-artwork ${CMAKE_CURRENT_LIST_DIR}/resources/make_artwork.cpp)
set_target_properties(make-artwork PROPERTIES EXCLUDE_FROM_ALL ON)
target_link_libraries(make-artwork PRIVATE Qt6::Gui)
tester_warnings(make-artwork)

# The window classes derive from their generated forms, so users of their headers need them.
target_include_directories(app PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/app_autogen/include)
