# The serial component over QSerialPort, the COM-number-to-device mapping and the tick source.
target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/qt_com_port.h ${CMAKE_CURRENT_LIST_DIR}/qt_com_port.cpp
    ${CMAKE_CURRENT_LIST_DIR}/port_names.h ${CMAKE_CURRENT_LIST_DIR}/port_names.cpp
)
# Which device or server ComN is, why it will not open, USB latency, kernel RS485 direction
# control, and RTU over TCP.
target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/port_entry.h ${CMAKE_CURRENT_LIST_DIR}/port_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/port_description.h ${CMAKE_CURRENT_LIST_DIR}/port_description.cpp
    ${CMAKE_CURRENT_LIST_DIR}/port_survey.h ${CMAKE_CURRENT_LIST_DIR}/port_survey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/usb_latency.h ${CMAKE_CURRENT_LIST_DIR}/usb_latency.cpp
    ${CMAKE_CURRENT_LIST_DIR}/open_failure.h ${CMAKE_CURRENT_LIST_DIR}/open_failure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/port_open_error.h
    ${CMAKE_CURRENT_LIST_DIR}/rs485_direction.h ${CMAKE_CURRENT_LIST_DIR}/rs485_direction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tcp_com_port.h ${CMAKE_CURRENT_LIST_DIR}/tcp_com_port.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mapped_com_port.h ${CMAKE_CURRENT_LIST_DIR}/mapped_com_port.cpp
)
target_link_libraries(platform PUBLIC Qt6::Network)
