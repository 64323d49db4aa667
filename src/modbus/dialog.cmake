target_sources(modbus_dialog PRIVATE)
