// "order.*" takes every topic that begins with "order."; any other pattern only its own topic.
export function patternMatches(pattern: string, topic: string): boolean {
  if (pattern.endsWith('.*')) return topic.startsWith(pattern.slice(0, -1));
  return pattern === topic;
}

export function topicWanted(patterns: readonly string[], topic: string): boolean {
  return patterns.length === 0 || patterns.some((p) => patternMatches(p, topic));
}

// The topic of one stream message, or null for a message that is not JSON with a topic.
export function topicOf(data: string): string | null {
  try {
    const msg: unknown = JSON.parse(data);
    if (msg && typeof msg === 'object' && typeof (msg as { topic?: unknown }).topic === 'string') {
      return (msg as { topic: string }).topic;
    }
  } catch {
    // not an event of ours
  }
  return null;
}
