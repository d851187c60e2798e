// Placeholder until the application entry lands.
