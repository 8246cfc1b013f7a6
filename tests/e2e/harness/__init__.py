"""What the end-to-end cases and the latency benchmark share: checks and
waiting, the X server, the player, its window's pixels, signal analysis,
sound servers, Wine."""
