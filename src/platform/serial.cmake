# The serial component over QSerialPort, the COM-number-to-device mapping and the tick source.
target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/qt_com_port.h ${CMAKE_CURRENT_LIST_DIR}/qt_com_port.cpp
    ${CMAKE_CURRENT_LIST_DIR}/port_names.h ${CMAKE_CURRENT_LIST_DIR}/port_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line_refusal.h ${CMAKE_CURRENT_LIST_DIR}/line_refusal.cpp
)
