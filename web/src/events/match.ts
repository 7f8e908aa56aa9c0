// "order.*" takes every topic that begins with "order."; any other pattern only its own topic.
export function patternMatches(pattern: string, topic: string): boolean {
  if (pattern.endsWith('.*')) return topic.startsWith(pattern.slice(0, -1));
  return pattern === topic;
}

export function topicWanted(patterns: readonly string[], topic: string): boolean {
  return patterns.length === 0 || patterns.some((p) => patternMatches(p, topic));
}

// The topic of one stream message ("" when it has none), or null when the data is not JSON.
export function topicOf(data: string): string | null {
  let msg: unknown;
  try {
    msg = JSON.parse(data);
  } catch {
    return null;
  }
  if (msg && typeof msg === 'object' && typeof (msg as { topic?: unknown }).topic === 'string') {
    return (msg as { topic: string }).topic;
  }
  return '';
}
